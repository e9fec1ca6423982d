#include <string>

#include <gtest/gtest.h>

#include "log/HexDump.h"

TEST(HexDump, Table) {
    const std::string word = "hello";
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += static_cast<char>('a' + i);
    const std::string seventeen = sixteen + "q";
    const unsigned char odd[] = {0x00, 0x0a, 0x7f, 0x20, 0x7e, 0xff};

    const struct {
        const char* name;
        std::string data;
        std::string expected;
    } table[] = {
        {"empty", "", "00000000\n"},
        {"word", word, "00000000  68 65 6c 6c 6f " + std::string(50 - 15, ' ') + " |hello|\n00000005\n"},
        {"sixteen", sixteen,
         "00000000  61 62 63 64 65 66 67 68 - 69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n00000010\n"},
        {"seventeen", seventeen,
         "00000000  61 62 63 64 65 66 67 68 - 69 6a 6b 6c 6d 6e 6f 70  |abcdefghijklmnop|\n"
         "00000010  71 " +
             std::string(47, ' ') + " |q|\n00000011\n"},
        {"unprintable", std::string(reinterpret_cast<const char*>(odd), sizeof odd),
         "00000000  00 0a 7f 20 7e ff " + std::string(50 - 18, ' ') + " |... ~.|\n00000006\n"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(HexDump(row.data.data(), row.data.size()), row.expected) << row.name;
    }
}

TEST(HexDump, LinesOfManyBytesLineUp) {
    std::string data(40, 'z');
    const std::string dump = HexDump(data.data(), data.size());
    // Two full lines, one of eight bytes, the length line.
    EXPECT_EQ(dump.substr(0, 10), "00000000  ");
    EXPECT_NE(dump.find("\n00000010  "), std::string::npos);
    // The hex column is 50 wide: 16 bytes at three characters plus two for the dash. Eight bytes
    // use 24, and the dash follows the eighth even without a ninth, so 26 are taken and 24 spaces
    // fill up.
    EXPECT_NE(dump.find("\n00000020  7a 7a 7a 7a 7a 7a 7a 7a - " + std::string(50 - 26, ' ') + " |zzzzzzzz|\n"),
              std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 9), "00000028\n");
}
