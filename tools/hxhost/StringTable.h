// The host's string table: the texts behind the ids the module asks for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace hxhost {

class StringTable {
public:
    // Reads "id<TAB>text" lines; '#' lines and blank lines are skipped. The text is
    // the rest of the line as is (it may be empty). False with one message per bad
    // line, "FILE:LINE: reason", in errors.
    bool Load(const std::string& path, std::vector<std::string>& errors);
    bool Parse(const std::string& text, const std::string& label, std::vector<std::string>& errors);

    // Null when the table has no text for the id.
    const std::string* Find(int id) const;

    // The host's side of the two-call buffer protocol. A null or too small buffer
    // is answered with kBufferTooSmall and the size needed, terminating zero
    // included, in *length; a big enough one receives the text and kOk. An id
    // without text, or a null length, is answered with kNoText.
    int Serve(int id, char* buffer, std::uint32_t* length) const;

    static constexpr int kOk = 0;
    static constexpr int kBufferTooSmall = -3;
    static constexpr int kNoText = -1;
    std::size_t Size() const { return m_texts.size(); }

private:
    std::map<int, std::string> m_texts;
};

}  // namespace hxhost
