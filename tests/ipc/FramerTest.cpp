// The framer alone, fed block by block as reads would deliver them: which frames
// it hands on, what it holds between blocks, what the next read must bring, and
// when the stream is out of step. No socket: the cases that need the connection
// (restarting it, reading on) are FramingTest's.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/ApiIpcFramer.h"
#include "ipc/WireFormat.h"
#include "support/TestLog.h"

namespace {

using Held = CApiIpcFramer::Held;

// A frame is a four-byte length field, a type byte and the payload. The length counts type and
// payload but not itself: kTiny has a length of 3 and 7 bytes in all.
std::string Frame(char type, const std::string& payload) { return hxwire::EncodeFrame(type, payload); }
const std::string kA = Frame('A', R"({"ClientName":"c1"})");
const std::string kB = Frame('B', R"({"Dns4":{"Udp":{"ReqCnt":7}}})");
const std::string kTiny = Frame('A', "{}");  // 7 bytes
// The handler of these tests rejects every frame of type 'R' and the bare length field.
const std::string kRejected = Frame('R', "{}");
// At 25 bytes it is long enough to be cut after 8, inside the payload, so that a rejected frame
// can also be one put together from two blocks.
const std::string kRejectedLong = Frame('R', R"({"Pad":"0123456789"})");

// Head and From cut a string at the same place: Head(s, n) + From(s, n) is s again. From throws if
// n is beyond the end.
std::string Head(const std::string& s, std::size_t n) { return s.substr(0, n); }
std::string From(const std::string& s, std::size_t n) { return s.substr(n); }

// A frame of exactly `total` bytes.
std::string FrameOfSize(std::size_t total) { return Frame('A', std::string(total - 5, 'x')); }

// One block as one read delivers it, and what the framer says and holds after it.
struct Block {
    std::string bytes;
    // What feed() returns. False means something in the block was refused, not that the rest was
    // dropped: frames after a rejected one in the same block are still handed on.
    bool accepted;
    // LengthField means fewer than four bytes of a frame have come, so its size is unknown; Frame
    // means the size is known and bytes are missing.
    Held held;
    // Five bytes, or fewer if that would run past what is being waited for. With one byte of a
    // length field held it is 4, the rest of the header; with four bytes of kTiny held it is 3,
    // the rest of the frame.
    std::uint32_t nextRead;  // bytesToCompleteRead afterwards
};

struct FramerCase {
    // Also becomes the test's name in gtest, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<Block> blocks;
    // Includes the frames the handler rejects, since it records a frame before judging it.
    std::vector<std::string> frames;  // handed on, in order
    bool outOfStep;
    std::vector<std::string> errors;  // error records, in order
};

// Found by gtest through the type's namespace. Without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const FramerCase& c, std::ostream* os) { *os << c.name; }

std::vector<FramerCase> Cases() {
    // The largest frame that is accepted: 5 bytes of header and 2043 of payload. The payload isn't
    // JSON, which the framer doesn't look at.
    const std::string big = FrameOfSize(2048);
    // One byte over the limit: 2045 plus the four bytes of the length field makes 2049, the number
    // in the error record.
    const std::string tooLong = hxwire::EncodeLengthField(2045) + "A{}";
    // A length of zero still makes a frame, the bare four-byte field. The handler rejects it and
    // framing goes on with the next byte.
    const std::string zero = hxwire::EncodeLengthField(0);
    // Three kinds of refusal differ in what follows. A rejected frame is skipped by its length and
    // the stream goes on. A length that is too large leaves no place to resume, so the kA behind
    // it isn't handed on and the stream is out of step. A block of 2049 bytes is refused whole,
    // without the stream counting as out of step.
    return {
        {"TwoFramesInOneBlock", {{kA + kB, true, Held::Nothing, 5}}, {kA, kB}, false, {}},
        {"FrameSplitAfterTenBytes",
         {{Head(kA, 10), true, Held::Frame, 5}, {From(kA, 10), true, Held::Nothing, 5}},
         {kA},
         false,
         {}},
        {"FrameSplitOverThreeBlocks",
         {{Head(kA, 6), true, Held::Frame, 5},
          {kA.substr(6, 8), true, Held::Frame, 5},
          {From(kA, 14), true, Held::Nothing, 5}},
         {kA},
         false,
         {}},
        {"HeaderCutAfterOneByteWaitsForTheRestOfTheHeader",
         {{kA + Head(kB, 1), true, Held::LengthField, 4}, {From(kB, 1), true, Held::Nothing, 5}},
         {kA, kB},
         false,
         {}},
        {"HeaderCutAfterThreeBytesWaitsForTheRestOfTheHeader",
         {{kA + Head(kB, 3), true, Held::LengthField, 2}, {From(kB, 3), true, Held::Nothing, 5}},
         {kA, kB},
         false,
         {}},
        {"HeaderCutAfterFourBytesWaitsForTheFrame",
         {{kA + Head(kB, 4), true, Held::Frame, 5}, {From(kB, 4), true, Held::Nothing, 5}},
         {kA, kB},
         false,
         {}},
        {"HeaderCutAfterTwoBytesWaitsForTheRestOfTheHeader",
         {{kA + Head(kB, 2), true, Held::LengthField, 3}, {From(kB, 2), true, Held::Nothing, 5}},
         {kA, kB},
         false,
         {}},
        {"HeaderCutAfterFourBytesOfATinyFrame",
         {{Head(kTiny, 4), true, Held::Frame, 3}, {From(kTiny, 4), true, Held::Nothing, 5}},
         {kTiny},
         false,
         {}},
        {"LengthFieldCompletedByOneByte",
         {{Head(kA, 3), true, Held::LengthField, 2},
          {From(kA, 3).substr(0, 1), true, Held::Frame, 5},
          {From(kA, 4), true, Held::Nothing, 5}},
         {kA},
         false,
         {}},
        {"LastByteAlone",
         {{Head(kA, kA.size() - 1), true, Held::Frame, 1}, {From(kA, kA.size() - 1), true, Held::Nothing, 5}},
         {kA},
         false,
         {}},
        {"Exactly2048InOneBlock", {{big, true, Held::Nothing, 5}}, {big}, false, {}},
        {"Exactly2048InThreeBlocks",
         {{Head(big, 700), true, Held::Frame, 5},
          {big.substr(700, 700), true, Held::Frame, 5},
          {From(big, 1400), true, Held::Nothing, 5}},
         {big},
         false,
         {}},
        // One buffer puts together every frame that spans blocks: a shorter
        // frame after a longer one is its own bytes alone.
        {"LongFrameThenShorterOnesOverBlocks",
         {{Head(big, 1500), true, Held::Frame, 5},
          {From(big, 1500) + Head(kA, 10), true, Held::Frame, 5},
          {From(kA, 10) + Head(kTiny, 4), true, Held::Frame, 3},
          {From(kTiny, 4), true, Held::Nothing, 5}},
         {big, kA, kTiny},
         false,
         {}},
        {"RejectedFrameIsSkippedAndTheRestFramed",
         {{kRejected + kA + Head(kB, 6), false, Held::Frame, 5}, {From(kB, 6), true, Held::Nothing, 5}},
         {kRejected, kA, kB},
         false,
         {"failed to process IPC payload [size 7]"}},
        {"RejectedFrameSplitOverBlocksThenTheNextIsFramed",
         {{Head(kRejectedLong, 8), true, Held::Frame, 5}, {From(kRejectedLong, 8) + kA, false, Held::Nothing, 5}},
         {kRejectedLong, kA},
         false,
         {"failed to process IPC payload [size " + std::to_string(kRejectedLong.size()) + "]"}},
        {"ZeroLengthFieldIsAFrameOfItsOwn",
         {{zero + kA, false, Held::Nothing, 5}},
         {zero, kA},
         false,
         {"failed to process IPC payload [size 4]"}},
        {"ZeroLengthFieldCutByABlock",
         {{Head(zero, 2), true, Held::LengthField, 3}, {From(zero, 2) + kA, false, Held::Nothing, 5}},
         {zero, kA},
         false,
         {"failed to process IPC payload [size 4]"}},
        {"Length2045LosesTheStream",
         {{tooLong + kA, false, Held::Nothing, 5}},
         {},
         true,
         {"payload length is too large [2049]"}},
        {"TooLargeLengthCutByABlock",
         {{kA + Head(hxwire::EncodeLengthField(3000), 1), true, Held::LengthField, 4},
          {From(hxwire::EncodeLengthField(3000), 1) + kB, false, Held::Nothing, 5}},
         {kA},
         true,
         {"payload length is too large [3004]"}},
        {"BlockBeyondTheBufferIsRefused",
         {{std::string(2049, 'x'), false, Held::Nothing, 5}},
         {},
         false,
         {"Received data exceeds maximum expected length"}},
    };
}

// Serves both the table-driven test and the two plain TEST_F tests below; the plain ones have no
// parameter and must not call GetParam().
class FramerTest : public ::testing::TestWithParam<FramerCase> {
protected:
    void SetUp() override { ASSERT_TRUE(log.ok()); }

    bool Feed(const std::string& block) {
        return framer.feed(reinterpret_cast<const std::uint8_t*>(block.data()),
                           static_cast<std::uint32_t>(block.size()));
    }

    hxtest::ScopedTestLog log;
    std::vector<std::string> frames;
    // Stands in for the manager's frame handler. The framer is declared after the vector its
    // handler writes to, so it is destroyed first.
    CApiIpcFramer framer{[this](const std::uint8_t* frame, std::uint32_t frameLen) {
        // Copies the bytes, so the comparison at the end doesn't depend on the framer's memory
        // staying unchanged over later blocks.
        frames.emplace_back(reinterpret_cast<const char*>(frame), frameLen);
        // The size check must come first: a bare length field has 4 bytes, and index 4, the type
        // byte, would lie past its end.
        return frameLen > hxwire::kLengthFieldSize && frame[hxwire::kLengthFieldSize] != 'R';
    }};
};

// State is checked after each block, not just at the end, so a wrong hold or read size shows up at
// the block that caused it. Frames and errors are compared as whole lists, which also catches
// extra or reordered ones.
TEST_P(FramerTest, HandsOnWholeFramesAndHoldsTheRest) {
    const FramerCase& c = GetParam();
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        const Block& b = c.blocks[i];
        EXPECT_EQ(Feed(b.bytes), b.accepted) << "block " << i;
        EXPECT_EQ(framer.held(), b.held) << "block " << i;
        EXPECT_EQ(framer.bytesToCompleteRead(), b.nextRead) << "block " << i;
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(framer.streamOutOfStep(), c.outOfStep);

    std::vector<std::string> errors;
    for (const auto& m : log.Events()) {
        // Records of other types are passed over, so the framer may log them without upsetting the
        // cases.
        if (m.type != hxplat::kEventTypeError) continue;
        errors.push_back(m.message);
        // The framing works for the connection manager: its label, the framer's own file and line.
        EXPECT_EQ(m.label, "CApiIpcMgr::processReceivedData") << m.message;
        EXPECT_EQ(m.file, "ApiIpcFramer.cpp") << m.message;
        EXPECT_TRUE(hxtest::LeadsToLogCall(m, "ipc")) << m.message;
    }
    EXPECT_EQ(errors, c.errors);
}

INSTANTIATE_TEST_SUITE_P(Blocks, FramerTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FramerCase>& info) { return info.param.name; });

// Ten of kA's 24 bytes are held when the reset comes. If the framer still waited for the other 14,
// it would take them from the start of kB and hand on a mixed frame.
TEST_F(FramerTest, ResetDropsWhatIsHeldAndTheNextByteStartsAFrame) {
    ASSERT_TRUE(Feed(Head(kA, 10)));
    ASSERT_EQ(framer.held(), Held::Frame);
    framer.resetPayloadState();
    EXPECT_EQ(framer.held(), Held::Nothing);
    EXPECT_EQ(framer.bytesToCompleteRead(), 5u);
    EXPECT_TRUE(Feed(kB));
    EXPECT_EQ(frames, std::vector<std::string>{kB}) << "the cut frame is gone, the next is whole";
}

// The reset comes 48 bytes short of a full frame, with the buffer nearly full. kA is then fed in
// two blocks on purpose, so that it too has to be put together in that buffer, where leftover
// bytes would show.
TEST_F(FramerTest, AFrameAfterAResetMidFrameHoldsNoneOfTheCutOne) {
    const std::string big = FrameOfSize(2048);
    ASSERT_TRUE(Feed(Head(big, 2000)));
    framer.resetPayloadState();
    ASSERT_TRUE(Feed(Head(kA, 6)));
    ASSERT_TRUE(Feed(From(kA, 6)));
    EXPECT_EQ(frames, std::vector<std::string>{kA});
}

}  // namespace
