// The exact bytes the plug-in sends for a fixed set of statuses, statistics
// and start-time notices, against texts captured from an earlier build of the
// module (golden/Notices.inc). Speed work on the notice path must leave every
// one of them unchanged; only the timestamp, which follows the clock, is
// masked.
//
// HX_GOLDEN_NOTICES_OUT=<file> also writes what this build sends in the form
// of golden/Notices.inc: how the golden texts were made.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "presentation/KestrixPresentationPlugin.h"
#include "presentation/PresentationNotices.h"
#include "support/FakeHost.h"
#include "support/TestLog.h"

namespace {

// Guards the wording of the notices by running a fixed list of cases and comparing each case's
// whole output with a stored text. A case hands one snapshot or command to a newly initialised
// plug-in, and the fixture joins what the fake host received into one string with its timestamps
// masked. The start-time notices and the quit notice come straight from their builders, without a
// plug-in. Results are matched to the golden entries by position: the plug-in cases first, then
// the start notices, then quit. A new case therefore needs its golden entry at the same place.
struct GoldenNotices {
    const char* name;
    const char* text;
};

// The included text supplies the brace pairs, and the array takes its size from them. The test
// compares that size with the number of cases before it indexes the array.
const GoldenNotices kGolden[] = {
#include "golden/Notices.inc"
};

// What a notice's timestamp says depends on the clock and the C library.
std::string MaskTimestamps(const std::string& text) {
    // Turns a timestamp="12:00" b="1" into a timestamp="T" b="1". The blank that opens the key
    // keeps a longer attribute name ending in "timestamp" from matching.
    std::string out;
    const std::string key = " timestamp=\"";
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = text.find(key, at);
        if (found == std::string::npos) break;
        // The key already includes the opening quote, so the search for the closing one starts
        // just behind it. If there is none, the rest of the text is copied unmasked.
        const std::size_t end = text.find('"', found + key.size());
        if (end == std::string::npos) break;
        out.append(text, at, found + key.size() - at);
        out += "T";
        // Resumes on the closing quote, not behind it, so that the next append copies it and the
        // masked attribute stays well formed.
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// Takes C strings, so a name with a zero byte cannot come in this way; the status helper in Cases
// replaces both names afterwards for that case.
StatusSnapshot Status(const char* agent, const char* protection, const char* v4Blocking, bool v4Error,
                      const char* v6Blocking, bool v6Error, const char* client, const char* user, std::int64_t last,
                      bool logging) {
    StatusSnapshot s;
    s.AgentStatus = agent;
    s.strV4ProtectionStatus = protection;
    // The same in every case, so the golden texts do not cover other values of this field.
    s.strV6ProtectionStatus = "protected";
    s.strV4IpBlockingStatus = v4Blocking;
    s.bV4IpBlockingConnectionError = v4Error;
    s.strV6IpBlockingStatus = v6Blocking;
    s.bV6IpBlockingConnectionError = v6Error;
    s.strClientName = client;
    s.strUserName = user;
    s.timeLastConnected = last;
    s.bLoggingEnabled = logging;
    return s;
}

StatisticsSnapshot Stats(std::uint32_t base, std::uint32_t step) {
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < 8; ++i) values.push_back(base + i * step);
    return hxtest::Counters(values);
}

// 2023-11-14 22:13:20 UTC: a day long past, shown as date and time.
constexpr std::int64_t kPast = 1700000000;
// Holds both kinds of quote as well as the angle brackets and the ampersand, so choosing the other
// quote for the attribute is not enough to avoid escaping.
const char kMarkup[] = "<WS&\"01'>";
// One valid two-byte character, then a byte that UTF-8 never uses, a lead byte without its
// continuation, a control character that XML 1.0 forbids, and an encoded surrogate.
const char kBadUtf8[] = "caf\xC3\xA9 \xFF\xC3( \x01 \xED\xA0\x80 end";
// At 45 characters it does not fit the in-object buffer of the common std::string implementations,
// so copies of it use the heap.
const char kLongName[] = "a-client-name-of-well-over-fifteen-characters";

struct Case {
    const char* name;
    std::function<void(CKestrixPresentationPlugin&, const hxpresentation::HostText&)> send;
};

// Each case runs on a fresh plug-in: one status never depends on the one before.
std::vector<Case> Cases() {
    const auto status = [](StatusSnapshot s, const std::string& name = std::string()) {
        // A name holding a zero byte, which the agent's JSON can carry.
        if (!name.empty()) s.strClientName = s.strUserName = name;
        return [s](CKestrixPresentationPlugin& plugin, const hxpresentation::HostText&) { plugin.OnApiStatus(&s); };
    };
    const auto stats = [](StatisticsSnapshot s) {
        return [s](CKestrixPresentationPlugin& plugin, const hxpresentation::HostText&) { plugin.OnApiStatistics(&s); };
    };
    return {
        {"status encrypted",
         status(Status("ok", "encrypted", "protected", false, "partial", true, "WS-1001", "j.doe", kPast, true))},
        {"status protected, logging off",
         status(Status("ok", "protected", "partial", true, "inProgress", true, "WS-1002", "j.doe", kPast, false))},
        {"status behindVA",
         status(Status("ok", "behindVA", "inProgress", false, "notProtected", false, "c", "u", kPast, true))},
        {"status protectedNetwork",
         status(Status("ok", "protectedNetwork", "notProtected", true, "protected", false, "c", "u", 0, true))},
        {"status open", status(Status("ok", "open", "protected", false, "protected", false, "c", "u", -1, true))},
        {"status reserved",
         status(Status("ok", "reserved", "protected", false, "protected", false, "c", "u", -1, false))},
        {"status vpnTrustedNetwork",
         status(Status("ok", "vpnTrustedNetwork", "protected", false, "", false, "c", "u", kPast, true))},
        {"status kvtxTrustedNetwork",
         status(Status("ok", "kvtxTrustedNetwork", "", false, "protected", false, "c", "u", kPast, true))},
        {"status disabledDueToVpn",
         status(Status("ok", "disabledDueToVpn", "protected", false, "protected", false, "c", "u", kPast, true))},
        {"status missing protection", status(Status("ok", "", "", false, "", false, "", "", -1, false))},
        {"status agentUnavailable", status(Status("agentUnavailable", "encrypted", "protected", false, "protected",
                                                  false, "c", "u", kPast, true))},
        {"status noOrginfo",
         status(Status("noOrginfo", "encrypted", "protected", false, "protected", false, "c", "u", kPast, true))},
        {"status noDotNet4",
         status(Status("noDotNet4", "open", "protected", false, "protected", false, "c", "u", kPast, true))},
        {"status kextApprovalRequired", status(Status("kextApprovalRequired", "protected", "protected", false,
                                                      "protected", false, "c", "u", kPast, false))},
        {"status unknown client and user", status(Status("ok", "encrypted", "protected", false, "protected", false,
                                                         "UnknownClient", "UnknownUser", kPast, true))},
        {"status names to escape",
         status(Status("ok", "encrypted", "protected", false, "protected", false, kMarkup, kBadUtf8, kPast, true))},
        {"status long names",
         status(Status("ok", "encrypted", "protected", false, "protected", false, kLongName, kLongName, kPast, true))},
        {"status names with a zero inside",
         status(Status("ok", "encrypted", "protected", false, "protected", false, kLongName, kLongName, kPast, true),
                std::string("WS-\0hidden", 10))},
        {"statistics zero", stats(Stats(0, 0))},
        {"statistics counting", stats(Stats(100000, 7))},
        {"statistics largest", stats(Stats(4294967295u - 7, 1))},
        {"command exit for update",
         [](CKestrixPresentationPlugin& plugin, const hxpresentation::HostText&) {
             plugin.OnApiCommand("NotifyExitForUpdate");
         }},
    };
}

// The start-time notices, built as Start builds them.
struct StartNotice {
    const char* name;
    hxpresentation::PrintedNotice (*build)(const hxpresentation::HostText&);
};

const StartNotice kStartNotices[] = {
    {"start: initial status", hxpresentation::InitialStatusNotice},
    {"start: empty overview", hxpresentation::EmptyOverviewList},
    {"start: empty connection information", hxpresentation::EmptyConnectionInfoList},
    {"start: empty IPv4 statistics", hxpresentation::EmptyIpv4StatisticsList},
    {"start: failure", hxpresentation::StartFailureNotice},
};

class GoldenNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without its log.
        ASSERT_TRUE(log.ok());
        // Local time of the last connection in one zone wherever the test runs.
#if defined(_WIN32)
        _putenv_s("TZ", "UTC0");
        _tzset();
#else
        setenv("TZ", "UTC0", 1);
        // Makes the C library read TZ again. The reentrant local-time call is not required to do
        // so itself and could keep the earlier zone.
        tzset();
#endif
        // Texts that need escaping, that pass the short-string size, or that
        // are not ASCII, where the builders copy or join host texts.
        host.SetText(495, "DNS <Protection> & \"more\"");
        host.SetText(442, "Connection information, all of it");
        host.SetText(534, "Protection status \xE2\x80\x94 now");
        host.SetText(33, "n/a");
        for (int id : {496, 497, 498, 499, 501, 503, 505, 521, 523, 525, 537, 540})
            host.SetText(id, "host text " + std::to_string(id) + ", past the short-string size");
    }

    // Every notice one case sends, timestamps masked, one after the other.
    std::string Sent(const std::function<void(CKestrixPresentationPlugin&, const hxpresentation::HostText&)>& send) {
        // The host is shared by all cases and keeps its notices, so the count taken here marks
        // where this case's own begin.
        const std::size_t before = host.Notices().size();
        CKestrixPresentationPlugin plugin;
        // A non-fatal check, because the fatal ones need a function that returns void.
        EXPECT_EQ(plugin.Init(&context, 7, &host, &host), 0);
        send(plugin, Texts());
        plugin.Uninit();
        std::string all;
        // Read after Uninit, so a notice sent while unbinding would be part of the compared text
        // as well.
        const auto notices = host.Notices();
        for (std::size_t i = before; i < notices.size(); ++i) all += MaskTimestamps(notices[i].text);
        return all;
    }

    // The returned function refers to this fixture and its host, and must not outlive them.
    hxpresentation::HostText Texts() {
        return [this](int id) { return hxpresentation::LoadHostString(&host, id); };
    }

    hxtest::ScopedTestLog log{hxtest::ScopedTestLog::Verbose::Off};
    hxtest::FakeHost host;
    int context = 0;
};

// The raw-string form of golden/Notices.inc; no notice holds the delimiter.
void WriteGolden(const std::vector<std::pair<std::string, std::string>>& sent) {
    const char* const path = std::getenv("HX_GOLDEN_NOTICES_OUT");
    if (path == nullptr || *path == '\0') return;
    std::ofstream out(path, std::ios::binary);
    for (const auto& entry : sent) out << "{\"" << entry.first << "\",\nR\"golden(" << entry.second << ")golden\"},\n";
    ASSERT_TRUE(static_cast<bool>(out)) << path;
}

TEST_F(GoldenNoticesTest, EveryByteAsCaptured) {
    std::vector<std::pair<std::string, std::string>> sent;
    for (const Case& c : Cases()) sent.emplace_back(c.name, Sent(c.send));
    for (const StartNotice& s : kStartNotices) sent.emplace_back(s.name, MaskTimestamps(s.build(Texts())));
    sent.emplace_back("quit", MaskTimestamps(hxpresentation::QuitNotice()));
    WriteGolden(sent);

    ASSERT_EQ(sizeof kGolden / sizeof kGolden[0], sent.size()) << "one golden text per case";
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(kGolden[i].name, sent[i].first);
        EXPECT_FALSE(sent[i].second.empty()) << sent[i].first;
        EXPECT_EQ(std::string(kGolden[i].text), sent[i].second) << sent[i].first;
    }
}

}  // namespace
