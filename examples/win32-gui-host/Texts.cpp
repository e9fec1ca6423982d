/*
 * Reads the whole table into one heap block, cuts it into entries in place and finds texts by a
 * linear search. The entries point into that block, so it must outlive every Get.
 */
#include "Texts.h"

#include <windows.h>

namespace gui {

bool Texts::Load(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const DWORD size = GetFileSize(file, nullptr);
    DWORD read = 0;
    m_file = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, size + 1));
    const bool ok =
        m_file != nullptr && size != INVALID_FILE_SIZE && ReadFile(file, m_file, size, &read, nullptr) && read == size;
    CloseHandle(file);
    if (!ok) return false;
    m_file[size] = '\0';
    // Lines beyond the capacity of m_entries are ignored.
    for (char* line = m_file; *line != '\0' && m_count < static_cast<int>(sizeof m_entries / sizeof m_entries[0]);) {
        char* end = line;
        while (*end != '\0' && *end != '\n') ++end;
        // Taken before the cut below overwrites the line break.
        char* next = *end == '\0' ? end : end + 1;
        if (end > line && end[-1] == '\r') --end;  // a table saved with Windows line ends
        *end = '\0';
        int id = 0;
        char* p = line;
        while (*p >= '0' && *p <= '9') id = id * 10 + (*p++ - '0');
        if (p > line && *p == '\t') {
            // Counting from the tab makes up for the terminating zero: "7\tHello" gives 6, five
            // characters and the zero.
            m_entries[m_count++] = {id, p + 1, static_cast<std::uint32_t>(end - p)};
        }
        line = next;
    }
    return true;
}

int Texts::Get(int id, char* buffer, std::uint32_t* length) const {
    if (length == nullptr) return -4;
    for (int i = 0; i < m_count; ++i) {
        const Entry& e = m_entries[i];
        // With duplicate ids the first line in the table wins.
        if (e.id != id) continue;
        if (buffer == nullptr || *length < e.size) {
            *length = e.size;
            return -3;
        }
        for (std::uint32_t k = 0; k < e.size; ++k) buffer[k] = e.text[k];
        return 0;
    }
    return -1;
}

}  // namespace gui
