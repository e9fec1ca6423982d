/*
 * Holds the texts the host serves by number. Load reads a whole file and passes it to Parse, which
 * fills the map from lines of id, TAB and text and reports each bad line with its number. Serve
 * then copies a text into a caller's buffer, or tells the caller how large that buffer must be.
 */
#include "StringTable.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace hxhost {

bool StringTable::Load(const std::string& path, std::vector<std::string>& errors) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        errors.push_back("cannot read strings file '" + path + "': " + std::strerror(errno));
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    return Parse(text.str(), path, errors);
}

// Replaces the earlier table. A bad line is skipped and reading goes on, so one pass reports them
// all, and the good lines stay in the table even when the result is false. Errors already in the
// list do not count against this text.
bool StringTable::Parse(const std::string& text, const std::string& label, std::vector<std::string>& errors) {
    m_texts.clear();
    const std::size_t before = errors.size();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t first = 0;
        while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
        if (first == line.size() || line[first] == '#') continue;
        const std::string where = label + ":" + std::to_string(number) + ": ";
        // The first TAB splits the line and later ones belong to the text. Blanks before the id
        // are not trimmed, so they make it invalid.
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            errors.push_back(where + "expected an id, a TAB and the text");
            continue;
        }
        const std::string id = line.substr(0, tab);
        // Nine digits at most keep the value within a 32-bit int, so atoi cannot overflow.
        bool digits = !id.empty() && id.size() <= 9;
        for (char c : id) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits) {
            errors.push_back(where + "the id '" + id + "' is not a number");
            continue;
        }
        const int key = std::atoi(id.c_str());
        // emplace keeps the first text of a repeated id; 7 and 007 are the same key.
        if (!m_texts.emplace(key, line.substr(tab + 1)).second) {
            errors.push_back(where + "id " + id + " appears twice");
        }
    }
    return errors.size() == before;
}

const std::string* StringTable::Find(int id) const {
    const auto it = m_texts.find(id);
    return it == m_texts.end() ? nullptr : &it->second;
}

int StringTable::Serve(int id, char* buffer, std::uint32_t* length) const {
    const std::string* text = Find(id);
    if (text == nullptr || length == nullptr) return kNoText;
    // Counts the final zero: "abc" needs 4, so a length of 3 or a null buffer sets the length to 4
    // and copies nothing.
    const std::size_t needed = text->size() + 1;
    if (buffer == nullptr || *length < needed) {
        *length = static_cast<std::uint32_t>(needed);
        return kBufferTooSmall;
    }
    std::memcpy(buffer, text->c_str(), needed);
    return kOk;
}

}  // namespace hxhost
