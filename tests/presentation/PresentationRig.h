// What the presentation plug-in's suites share: a fixture with a recording host
// and a log, and the host's texts as the notice builders and mappings take them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/ApiIpcMgr.h"
#include "presentation/KestrixPresentationPlugin.h"
#include "presentation/PresentationNotices.h"
#include "hxvelmor/NoticeVocabulary.h"
#include "support/FakeHost.h"
#include "support/TestLog.h"

namespace hxtest {

// The host's text for an id, as the fake host serves it.
inline std::string T(int id) { return FakeHost::DefaultText(id); }

constexpr int kModuleHandle = 7;

// A statistics snapshot with these counters, TCP and UDP requests and responses, IPv4 then IPv6.
inline StatisticsSnapshot Counters(const std::vector<std::uint32_t>& values) {
    StatisticsSnapshot s;
    std::uint32_t* const counters[] = {&s.uiTcpRequestCountV4,  &s.uiTcpResponseCountV4, &s.uiUdpRequestCountV4,
                                       &s.uiUdpResponseCountV4, &s.uiTcpRequestCountV6,  &s.uiTcpResponseCountV6,
                                       &s.uiUdpRequestCountV6,  &s.uiUdpResponseCountV6};
    for (std::size_t i = 0; i < values.size() && i < 8; ++i) *counters[i] = values[i];
    return s;
}

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.ok());
        // Failed connects come back within a fraction of a second.
        CApiIpcMgr::SetTimingForTesting(2000, 200);
    }
    void TearDown() override { CApiIpcMgr::RestoreTiming(); }

    int Init() { return plugin.Init(&context, kModuleHandle, &host, &host); }

    // The fake host's string table, fetched as the plug-in fetches it.
    hxpresentation::HostText HostTexts() {
        return [this](int id) { return hxpresentation::LoadHostString(&host, id); };
    }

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
    // Error records of this message, with the plug-in's label, each pointing at its call.
    std::size_t CountErrors(const std::string& message, const std::string& label) const {
        std::size_t n = 0;
        for (const auto& m : log.Events()) {
            if (m.type != hxplat::kEventTypeError || m.message != message) continue;
            EXPECT_EQ(m.label, label) << message;
            EXPECT_TRUE(hxtest::LeadsToLogCall(m, "presentation")) << message;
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

// The kind of a received notice, from what it holds: "apilog:status",
// "apilog:statistics", "apilog:command" (or "apilog:<element>"),
// "status", "overview", "connection", "ipv4", "quit", or its type.
inline std::string Kind(const std::string& text) {
    ReadNotice n(text);
    const std::string type = n.RootAttribute("type");
    if (type == "apilog") {
        const std::string element = n.ChildNames().empty() ? std::string() : n.ChildNames().front();
        return element == hxnotice::kStatusNotificationElement       ? "apilog:status"
               : element == hxnotice::kStatisticsNotificationElement ? "apilog:statistics"
               : element == hxnotice::kCommandNotificationElement    ? "apilog:command"
                                                                     : "apilog:" + element;
    }
    if (type == "quit") return "quit";
    if (n.HasControl(hxnotice::kStatusLabelId)) return type + ":status";
    if (n.ListId() == hxnotice::kOverviewListId) return type + ":overview";
    if (n.GroupId() == hxnotice::kConnectionInfoGroupId) return type + ":connection";
    if (n.GroupId() == hxnotice::kIpv4GroupId) return type + ":ipv4";
    return type;
}

inline std::vector<std::string> Kinds(const std::vector<std::string>& texts) {
    std::vector<std::string> kinds;
    for (const auto& t : texts) kinds.push_back(Kind(t));
    return kinds;
}

}  // namespace hxtest
