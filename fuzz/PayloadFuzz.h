// One agent payload of a fixed type through CIpcApiData::FromJson, as the frame
// layer hands it over, with the properties every payload must keep:
// - FromJson never throws and answers the same for the same text;
// - an accepted payload logs no error, a rejected one its reasons and nothing else;
// - a rejection that comes from the text as a whole (syntax, nesting, a top-level
//   value that is no object) changes nothing; only a bad value may leave what
//   was applied before it;
// - every status field holds one of its agent words, whatever arrived;
// - applying a status or statistics payload twice is the same as once; a
//   commands payload queues the same commands again, and only known ones.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hxfuzz {

int FuzzPayload(char type, const std::uint8_t* data, std::size_t size);

}  // namespace hxfuzz
