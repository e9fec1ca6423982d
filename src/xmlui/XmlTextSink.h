// The sink the document printer writes into, and the escaped text writer
// that fills it (XmlText.cpp: references, and UTF-8 repaired to what XML 1.0
// allows). Only the printer's two sources include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "xmlui/XmlPrinter.h"

namespace hxxml {
namespace printing {

// Writes into the string through a pointer: the string is grown in steps, so a
// byte costs one store and a run one copy, not a call with its own bounds
// check. An appending sink cuts the string back to what was written at the
// end; a scratch sink writes from the start of a buffer whose whole length is
// room, and leaves that length (and the bytes past Size) as they are, so a
// buffer used again is neither shrunk nor zero-filled again.
class Sink {
public:
    explicit Sink(std::string& out) : m_out(out), m_data(&out[0]), m_pos(out.size()), m_room(out.size()) {}
    struct ScratchTag {};
    Sink(std::string& scratch, ScratchTag)
        : m_out(scratch), m_data(&scratch[0]), m_pos(0), m_room(scratch.size()), m_bTrim(false) {}
    ~Sink() {
        if (m_bTrim) m_out.resize(m_pos);
    }
    std::size_t Size() const { return m_pos; }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    void Put(char c) {
        Room(1);
        m_data[m_pos++] = c;
    }
    void Put(const char* text, std::size_t size) {
        Room(size);
        Copy(m_data + m_pos, text, size);
        m_pos += size;
    }
    template <std::size_t N>
    void Literal(const char (&text)[N]) {
        Put(text, N - 1);
    }
    void Fill(std::size_t count, char c) {
        Room(count);
        std::memset(m_data + m_pos, c, count);
        m_pos += count;
    }

private:
    // Names and values are mostly a few bytes long: such a copy is two
    // overlapping moves in place, not a call.
    static void Copy(char* to, const char* from, std::size_t size) {
        if (size > 16) {
            std::memcpy(to, from, size);
        } else if (size >= 8) {
            CopyEnds<std::uint64_t>(to, from, size);
        } else if (size >= 4) {
            CopyEnds<std::uint32_t>(to, from, size);
        } else {
            for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
        }
    }
    // The first and the last Word of size bytes (size from sizeof(Word) to
    // twice that), each read before either is written: together they cover all.
    template <class Word>
    static void CopyEnds(char* to, const char* from, std::size_t size) {
        Word head;
        Word tail;
        std::memcpy(&head, from, sizeof(Word));
        std::memcpy(&tail, from + size - sizeof(Word), sizeof(Word));
        std::memcpy(to, &head, sizeof(Word));
        std::memcpy(to + size - sizeof(Word), &tail, sizeof(Word));
    }

    void Room(std::size_t size) {
        if (m_room - m_pos < size) Grow(size);
    }
    void Grow(std::size_t size) {
        std::size_t want = std::max(m_pos + size, 2 * m_room);
        want = std::max(want, std::max<std::size_t>(m_out.capacity(), 256));
        m_out.resize(want);
        m_data = &m_out[0];
        m_room = want;
    }

    std::string& m_out;
    char* m_data;
    std::size_t m_pos;
    std::size_t m_room;
    bool m_bTrim = true;
};

// Appends size bytes of text, escaped as asked and repaired as AppendXmlText
// says.
void Text(Sink& out, const char* text, std::size_t size, Escape escape);

// How many bytes from the start go through unchanged under this escape.
std::size_t PlainPrefix(const char* text, std::size_t size, Escape escape);

}  // namespace printing
}  // namespace hxxml
