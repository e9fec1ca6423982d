// Pieces the three XML targets share. An input holds one or two documents,
// cut at the first NUL byte: the second is parsed into the object that still
// holds the first, so every handle the first parse made must be let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "xmlui/XmlNode.h"
#include "xmlui/XmlUICtrl.h"

namespace hxfuzz {

std::vector<std::string> SplitDocuments(const std::uint8_t* data, std::size_t size);

// What ToString writes of a name or a value before any escaping: the same bytes,
// but U+FFFD for each part that is not UTF-8 or no XML character.
std::string Printable(const std::string& text);

struct ElementWalk {
    std::vector<XmlNode> elements;  // every element, depth first, parents before children
    std::size_t maxDepth = 0;       // a top-level element is at depth 1
    std::size_t bytesRead = 0;      // names, values and ids read on the way
    std::size_t otherNodes = 0;     // nodes that are no element (declarations)
};

// Walks from every top-level node of the document whose first top-level node is
// `first` without recursion, reading each element's name, value and id on the
// way so the sanitizer sees every byte they point at.
ElementWalk WalkElements(const XmlNode& first);

// The elements below and including `root`, in the same order.
ElementWalk WalkFrom(const XmlNode& root);

// Reads the name and id of every registered control of a registry (a map from
// id to XmlUICtrl, whatever its ordering).
template <class Registry>
std::size_t ReadControls(const Registry& controls) {
    std::size_t bytes = 0;
    for (const auto& entry : controls) bytes += entry.second.GetName().size() + entry.second.GetAttribute("id").size();
    return bytes;
}

}  // namespace hxfuzz
