// What the presentation plug-in's suites share: access to the plug-in's private
// builders and mappings, and a fixture with a recording host and a log.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/ApiIpcMgr.h"
#include "presentation/KestrixPresentationPlugin.h"
#include "support/FakeHost.h"
#include "support/TestLog.h"

// Named friend of the plug-in: forwards to its private operations.
struct PresentationPluginProbe {
    using P = CKestrixPresentationPlugin;

    static bool Initialized(const P& p) { return p.m_bInitialized; }
    static bool Started(const P& p) { return p.m_bStarted; }
    static bool HasApi(const P& p) { return p.m_pApi != nullptr; }
    static const std::string& LastAgentStatus(const P& p) { return p.m_lastAgentStatus; }

    static std::string LoadHostString(P& p, int id) { return p.LoadHostString(id); }
    static void ProtectionStatusMapping(P& p, const StatusSnapshot& status, std::string& statusLine,
                                        std::string& secondStatus, std::string& trayText, UIState& state,
                                        std::string& protectionText, std::string& encryptionKey,
                                        std::string& loggingText) {
        p.ProtectionStatusMapping(status, statusLine, secondStatus, trayText, state, protectionText, encryptionKey,
                                  loggingText);
    }
    static std::string IPBlockingStatusMapping(P& p, const std::string& status, bool connectionError) {
        std::string text = "caller's";
        p.IPBlockingStatusMapping(status, connectionError, text);
        return text;
    }
    static void ShowStatus(P& p, UINoticeType type, const std::string& status, const std::string& second,
                           const std::string& tray, UIState state) {
        p.ShowStatus(type, status, second, tray, state);
    }
    static void ShowInitialStatus(P& p) { p.ShowInitialStatus(); }
    static void ShowStartFailure(P& p) { p.ShowStartFailure(p.LoadHostString(501), p.LoadHostString(498)); }
    static void SendQuitNotice(P& p) { p.SendQuitNotice(); }
    static void ShowOverviewList(P& p, const std::string& lastConnected, const std::string& statusText) {
        p.ShowOverviewList(UINoticeTypeUpdate, lastConnected, statusText, true);
    }
    static void ShowConnectionInfoList(P& p, const std::string& clientName, const std::string& userName,
                                       const std::string& encryptionKey) {
        p.ShowConnectionInfoList(UINoticeTypeUpdate, true, "protection", clientName, userName, "last", "ipv4",
                                 "ipv6-text", encryptionKey, "logging");
    }
    static void ResetStatisticsLists(P& p) { p.ResetStatisticsLists(); }
    static void SendStatusLogNotice(P& p, const StatusSnapshot& s) { p.SendStatusLogNotice(s); }
    static void SendStatisticsLogNotice(P& p, const StatisticsSnapshot& s) { p.SendStatisticsLogNotice(s); }
    static void SendCommandLogNotice(P& p, const char* command) { p.SendCommandLogNotice(command); }
    static std::string FormatLastConnected(P& p, std::int64_t t) { return p.FormatLastConnected(t); }
    static bool IsToday(P& p, std::int64_t t) { return p.IsToday(t); }
};

namespace hxtest {

// The host's text for an id, as the fake host serves it.
inline std::string T(int id) { return FakeHost::DefaultText(id); }

constexpr int kModuleHandle = 7;

class PresentationTest : public ::testing::Test {
protected:
    using Probe = PresentationPluginProbe;

    void SetUp() override {
        ASSERT_TRUE(log.ok());
        // Failed connects come back within a fraction of a second.
        CApiIpcMgr::SetTimingForTesting(2000, 200);
    }
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }

    int Init() { return plugin.Init(&context, kModuleHandle, &host, &host); }

    // Texts of the notices received so far, from index `from` on.
    std::vector<std::string> NoticeTexts(std::size_t from = 0) const {
        std::vector<std::string> texts;
        const auto notices = host.Notices();
        for (std::size_t i = from; i < notices.size(); ++i) texts.push_back(notices[i].text);
        return texts;
    }
    ReadNotice Notice(std::size_t index) const {
        const auto notices = host.Notices();
        return ReadNotice(index < notices.size() ? notices[index].text : std::string());
    }
    // Error records of this message, with the plug-in's label and file.
    std::size_t CountErrors(const std::string& message, const std::string& label) const {
        std::size_t n = 0;
        for (const auto& m : log.Events()) {
            if (m.type != hxplat::kEventTypeError || m.message != message) continue;
            EXPECT_EQ(m.label, label) << message;
            EXPECT_EQ(m.file, "KestrixPresentationPlugin.cpp") << message;
            ++n;
        }
        return n;
    }
    std::size_t ErrorCount() const { return log.EventMessages(hxplat::kEventTypeError).size(); }

    ScopedTestLog log;
    FakeHost host;
    int context = 0;
    CKestrixPresentationPlugin plugin;
};

// The kind of a received notice, from what it holds: "apilog:<element>",
// "status", "overview", "connection", "ipv4", "quit", or its type.
inline std::string Kind(const std::string& text) {
    ReadNotice n(text);
    const std::string type = n.RootAttribute("type");
    if (type == "apilog") return "apilog:" + (n.ChildNames().empty() ? std::string() : n.ChildNames().front());
    if (type == "quit") return "quit";
    if (n.HasControl("simple_status")) return type + ":status";
    if (n.ListId() == "overview_stat_outlinelistbox") return type + ":overview";
    if (n.GroupId() == "stat_group_connection_info") return type + ":connection";
    if (n.GroupId() == "stat_group_ipv4_info") return type + ":ipv4";
    return type;
}

inline std::vector<std::string> Kinds(const std::vector<std::string>& texts) {
    std::vector<std::string> kinds;
    for (const auto& t : texts) kinds.push_back(Kind(t));
    return kinds;
}

}  // namespace hxtest
