// The POSIX stand-in for the debugger output writes to standard error; read it
// back through a file put in place of descriptor 2.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Platform.h"

namespace {

// Standard error goes to a temporary file while the object lives.
class StderrToFile {
public:
    StderrToFile() : m_file(std::tmpfile()) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StderrToFile() {
        Restore();
        std::fclose(m_file);
    }
    std::string Text() {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;) text += static_cast<char>(c);
        return text;
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

TEST(DebugOutputStandIn, EachRecordEndsWithOneLineEnd) {
    const struct {
        std::vector<const char*> records;
        const char* written;
    } cases[] = {
        {{"Function: A::b (A.cpp:1)\nThread: 7\nfirst", "second"},
         "Function: A::b (A.cpp:1)\nThread: 7\nfirst\nsecond\n"},
        {{"has its own\n", "next"}, "has its own\nnext\n"},
        {{"", "after an empty record"}, "\nafter an empty record\n"},
        {{"100% %s %d"}, "100% %s %d\n"},
    };
    for (const auto& c : cases) {
        StderrToFile capture;
        for (const char* record : c.records) hxplat::OutputDebugString(record);
        EXPECT_EQ(capture.Text(), c.written) << "first record: " << c.records.front();
    }
}

}  // namespace
