// Frames through real reads: the agent writes chunks that the module's reads
// see apart, and the table says what must come out. What needs the connection
// is here: notifications and the manager's records, reads of fewer than five
// bytes, starting over; how the framer cuts blocks is FramerTest's.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IpcRig.h"
#include "log/HexDump.h"
#include "support/FakeAgent.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::LengthField;
using hxtest::ManagerRig;
using hxtest::WaitUntil;

std::string Status(const std::string& client) { return Frame('A', R"({"ClientName":")" + client + R"("})"); }
std::string Stats(unsigned udpRequests) {
    return Frame('B', R"({"Dns4":{"Udp":{"ReqCnt":)" + std::to_string(udpRequests) + "}}}");
}
const std::string kTwoCommands =
    Frame('C', R"({"Commands":[{"Command":"NotifyExitForUpdate"},{"Command":"NotifyExitForUpdate"}]})");

// A status frame of exactly `total` bytes.
std::string StatusOfSize(const std::string& client, std::size_t total) {
    const std::string head = R"({"ClientName":")" + client + R"(","Pad":")";
    const std::string tail = R"("})";
    return Frame('A', head + std::string(total - 5 - head.size() - tail.size(), 'x') + tail);
}

std::string Head(const std::string& s, std::size_t n) { return s.substr(0, n); }
std::string From(const std::string& s, std::size_t n) { return s.substr(n); }
std::string Tail(const std::string& s, std::size_t n) { return s.substr(s.size() - n); }

// The four messages every rejected frame leaves, after the parser's own.
std::vector<std::string> Rejected(const std::string& parser, const std::string& json, std::size_t frameLen) {
    return {parser, json, "failed to process IPC payload [size " + std::to_string(frameLen) + "]",
            "Failed to process received data"};
}

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;  // one write each, each seen by a read of its own
    std::vector<std::string> events;  // notifications, in order
    std::vector<std::string> errors;  // error messages, in order; each a prefix of the logged text
    std::string afterRestart;         // non-empty: the module must start over, then this is sent
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

std::vector<FramingCase> Cases() {
    const std::string big = StatusOfSize("big", 2048);
    const std::string bad = Frame('A', "{bad");
    const std::string tiny = Frame('A', "{}");
    return {
        {"TwoFramesInOneRead", {Status("c1") + Stats(10)}, {"status:c1", "stats:10"}, {}, ""},
        {"ManyFramesInOneRead",
         {Status("c1") + Status("c2") + kTwoCommands + Stats(7)},
         {"status:c1", "status:c2", "command:NotifyExitForUpdate", "command:NotifyExitForUpdate", "stats:7"},
         {},
         ""},
        {"FrameSplitOverReads",
         {Head(Status("c1"), 10), Status("c1").substr(10) + Status("c2")},
         {"status:c1", "status:c2"},
         {},
         ""},
        {"Exactly2048InOneRead", {big}, {"status:big"}, {}, ""},
        {"Length2045StartsOver",
         {LengthField(2045) + "A{}" + Status("dropped")},
         {"status:after"},
         {"payload length is too large [2049]", "Failed to process received data"},
         Status("after")},
        {"TooLargeLengthSplitOverReadsStartsOver",
         {Status("c1") + Head(LengthField(3000), 2), Tail(LengthField(3000), 2) + "A{}"},
         {"status:c1", "status:after"},
         {"payload length is too large [3004]", "Failed to process received data"},
         Status("after")},
        {"LengthOneIsRejectedAndSkipped",
         {Frame('A', "") + Status("c1")},
         {"status:c1"},
         Rejected("bad json payload parameter", "Failed to process JSON status payload [0]: ", 5),
         ""},
        {"TypeDIsRejectedAndSkipped",
         {Frame('D', "{}") + Status("c1")},
         {"status:c1"},
         Rejected("Bad payload type parameter - D", "Failed to process JSON unknown payload [2]: {}", 7),
         ""},
        // Frames that span reads share one buffer: a shorter one after a
        // longer one parses as itself alone.
        {"LongFrameThenShorterOnesOverReads",
         {Head(big, 1000), From(big, 1000) + Head(Status("c2"), 8), Status("c2").substr(8) + Head(bad, 6),
          bad.substr(6)},
         {"status:big", "status:c2"},
         Rejected("failed to parse status payload: ", "Failed to process JSON status payload [4]: {bad", bad.size()),
         ""},
        // A read boundary inside the first five bytes of a frame, and the rest shorter than five.
        {"HeaderCutAndRestShorterThanFive",
         {Status("c1") + Head(tiny, 3), tiny.substr(3)},
         {"status:c1", "status:c1"},
         {},
         ""},
        // A rejected frame is skipped; what follows it stays in step.
        {"BadJsonThenGoodFrame",
         {bad + Status("c1")},
         {"status:c1"},
         Rejected("failed to parse status payload: ", "Failed to process JSON status payload [4]: {bad", bad.size()),
         ""},
        {"ZeroLengthFieldThenGoodFrame",
         {LengthField(0) + Status("c1")},
         {"status:c1"},
         Rejected("bad json payload parameter", "Failed to process JSON unknown payload [0]: ", 4),
         ""},
        {"RejectedFrameThenFrameSplitOverReads",
         {bad + Head(Status("c1"), 9), Status("c1").substr(9)},
         {"status:c1"},
         Rejected("failed to parse status payload: ", "Failed to process JSON status payload [4]: {bad", bad.size()),
         ""},
        // The last bytes of a frame arrive alone, fewer than five of them.
        {"LastOneByteAlone",
         {Head(Status("c1"), Status("c1").size() - 1), Tail(Status("c1"), 1)},
         {"status:c1"},
         {},
         ""},
        {"LastTwoBytesAlone",
         {Head(Status("c1"), Status("c1").size() - 2), Tail(Status("c1"), 2)},
         {"status:c1"},
         {},
         ""},
        {"LastFourBytesAlone",
         {Head(Status("c1"), Status("c1").size() - 4), Tail(Status("c1"), 4)},
         {"status:c1"},
         {},
         ""},
    };
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class FramingTest : public ::testing::TestWithParam<FramingCase> {
protected:
    void SetUp() override { CApiIpcMgr::SetTimingForTesting(2000, 300); }
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }
};

// A case is about where the reads end: one whose chunks were not read apart
// did not test what it is named for, so it runs again on a new connection, and
// is reported as not run when it never got its reads.
constexpr int kAttempts = 3;

TEST_P(FramingTest, DeliversWhatTheStreamHolds) {
    const FramingCase& c = GetParam();
    std::vector<std::size_t> chunkSizes;
    std::size_t total = 0;
    for (const auto& chunk : c.chunks) {
        chunkSizes.push_back(chunk.size());
        total += chunk.size();
    }
    std::string missed;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        hxtest::ScopedTestLog log;
        ASSERT_TRUE(log.ok());
        const auto errors = [&] { return log.EventMessages(hxplat::kEventTypeError); };
        FakeAgent agent;
        ManagerRig rig;
        ASSERT_TRUE(hxtest::StartConnected(rig, agent, log));

        const FakeAgent::ChunksSent sent =
            agent.SendChunks(c.chunks, [&](std::size_t written) { return hxtest::BytesReceived(log) >= written; });
        ASSERT_TRUE(sent.written);
        ASSERT_TRUE(WaitUntil([&] { return hxtest::BytesReceived(log) >= total; }));
        if (!c.afterRestart.empty()) {
            ASSERT_TRUE(agent.WaitForPeerCloses(1));
            ASSERT_TRUE(agent.WaitForConnections(2));
            ASSERT_TRUE(WaitUntil([&] { return log.CountEvents("IPC connection to agent established") == 2; }));
            ASSERT_TRUE(agent.Send(c.afterRestart));
        }
        WaitUntil(
            [&] { return rig.callback.Events().size() >= c.events.size() && errors().size() >= c.errors.size(); });

        // Where the reads end never changes what comes out, so this holds whether
        // or not the case got its reads.
        EXPECT_EQ(rig.callback.Events(), c.events);
        const auto logged = errors();
        ASSERT_EQ(logged.size(), c.errors.size()) << ::testing::PrintToString(logged);
        for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_PRED2(StartsWith, logged[i], c.errors[i]) << i;
        if (c.afterRestart.empty()) {
            // Bad data never drops the connection.
            EXPECT_EQ(agent.Connections(), 1);
            EXPECT_EQ(agent.PeerCloses(), 0);
        }
        if (HasFailure()) return;  // wrong whatever the reads were

        std::vector<std::size_t> reads = hxtest::ReadSizes(log);
        if (reads.size() > chunkSizes.size()) reads.resize(chunkSizes.size());  // the restart's own read
        if (sent.notTakenAlone.empty() && reads == chunkSizes) {
            if (attempt > 1) RecordProperty("attemptsForTheReads", attempt);
            return;
        }
        missed += "\n  attempt " + std::to_string(attempt) + ": chunks of " + ::testing::PrintToString(chunkSizes) +
                  " bytes came in reads of " + ::testing::PrintToString(reads) +
                  (sent.notTakenAlone.empty()
                       ? ""
                       : "; not taken before the next write: chunk(s) " + ::testing::PrintToString(sent.notTakenAlone));
    }
    GTEST_SKIP() << "not run: the module's reads never saw the chunks apart" << missed;
}

INSTANTIATE_TEST_SUITE_P(Frames, FramingTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// The trace a verbose log gives of one read holding two frames.
TEST(FramingTrace, VerboseLogShowsTheReadAndEachFrame) {
    hxtest::ScopedTestLog log;
    ASSERT_TRUE(log.ok());
    FakeAgent agent;
    ManagerRig rig;
    ASSERT_TRUE(hxtest::StartConnected(rig, agent, log));
    const std::string first = Status("c1");
    const std::string bytes = first + Stats(3);
    ASSERT_TRUE(agent.Send(bytes));
    ASSERT_TRUE(WaitUntil([&] { return rig.callback.Events().size() == 2; }));

    std::vector<std::string> trace;
    for (const auto& m : log.DebugTexts())
        if (m.label == "CApiIpcMgr::handleReceived" || m.label == "CApiIpcMgr::processReceivedData")
            trace.push_back(m.message);
    const std::string n = std::to_string(bytes.size());
    const std::vector<std::string> expected = {
        "received " + n + " bytes:\n" + HexDump(bytes.data(), bytes.size()),
        "processReceivedData: dataLen = " + n +
            ", uiRecvBufferOffset = 0, m_uiCurrentPayloadPopulatedLen = 0, m_uiCurrentPayloadLen = 0",
        "processReceivedData: dataLen = " + std::to_string(bytes.size() - first.size()) +
            ", uiRecvBufferOffset = " + std::to_string(first.size()) +
            ", m_uiCurrentPayloadPopulatedLen = 0, m_uiCurrentPayloadLen = " + std::to_string(first.size()),
    };
    EXPECT_EQ(trace, expected);
}

}  // namespace
