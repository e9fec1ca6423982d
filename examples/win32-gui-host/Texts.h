// The host's string table: the module asks for every text it shows by id, on
// whichever thread builds the notice. Loaded once before Init and never changed
// afterwards, so GetString reads it on any thread without a lock.
#pragma once

#include <cstdint>

namespace gui {

class Texts {
public:
    // Reads a table of "id<TAB>text" lines (data/strings-en.tsv of the package);
    // lines starting with '#' and blank lines are skipped. False when the file
    // cannot be read.
    // The table stays for the life of the process: the module may ask for a
    // text until Stop has returned, and the host ends right after.
    bool Load(const char* path);

    // The two-call buffer protocol of IHostStrings::GetString: -3 and the size
    // needed (with its terminating zero) when the buffer is missing or short,
    // 0 and the text when it fits, -1 for an id without text.
    int Get(int id, char* buffer, std::uint32_t* length) const;

    int Count() const { return m_count; }

private:
    struct Entry {
        int id;
        const char* text;
        std::uint32_t size;  // with the terminating zero
    };
    char* m_file = nullptr;  // the table's bytes, each text cut out in place
    Entry m_entries[512] = {};
    int m_count = 0;
};

}  // namespace gui
