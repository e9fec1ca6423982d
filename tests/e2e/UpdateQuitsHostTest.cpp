// One short run as a user's host meets it, this build's host or the Windows
// host under Wine: tests/e2e/update-quits-host.scenario plays three statuses, a
// statistics frame cut into three writes and the update command. The host's
// notice stream is decoded by the host's own view library, through the public
// vocabulary, and the module's log of the same run is read beside it.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "HostUnderTest.h"
#include "ModuleProfile.h"
#include "NoticeView.h"
#include "StringTable.h"
#include "hxvelmor/NoticeVocabulary.h"
#include "hxvelmor/Plugin.h"

namespace {

namespace fs = boost::filesystem;
namespace pt = boost::property_tree;
using namespace hxnotice;
using namespace std::chrono_literals;
using hxe2e::ChildProcess;
using hxe2e::Host;
using hxe2e::kModule;

// One line of the host's --jsonl stream; a notice also as the host's view
// library reads its text.
struct StreamEvent {
    pt::ptree json;
    std::string event;
    hxhost::NoticeInfo notice;
};

std::vector<StreamEvent> Decode(const std::vector<std::string>& lines) {
    std::vector<StreamEvent> events;
    hxhost::NoticeView view;
    for (const std::string& line : lines) {
        StreamEvent e;
        std::istringstream in(line);
        pt::read_json(in, e.json);
        e.event = e.json.get<std::string>("event");
        if (e.event == "notice") e.notice = view.Apply(e.json.get<std::string>("xml"));
        events.push_back(e);
    }
    return events;
}

std::string Text(const pt::ptree& json, const char* name) { return json.get<std::string>(name, "(none)"); }

// The module's verbose-logging marker in the Wine prefix, for the run's
// debugger output; it goes again with the run. The Linux host makes its own
// (--verbose).
class WineVerboseMarker {
public:
    WineVerboseMarker() {
        const char* prefix = std::getenv("WINEPREFIX");
        const char* home = std::getenv("HOME");
        const fs::path root =
            prefix != nullptr && *prefix != '\0' ? fs::path(prefix) : fs::path(home != nullptr ? home : "") / ".wine";
        const fs::path folder = root / "drive_c" / "ProgramData" / hxhost::kProfileVendorFolder /
                                hxhost::kProfileProductFolder / hxhost::kProfileModuleFolder;
        boost::system::error_code ec;
        fs::create_directories(folder, ec);
        m_path = folder / hxhost::kVerboseMarkerFile;
        std::ofstream(m_path.string()).flush();
    }
    ~WineVerboseMarker() {
        boost::system::error_code ec;
        fs::remove(m_path, ec);
    }

private:
    fs::path m_path;
};

// The time stamp of a notice: the C run-time's "%c" in the host process's
// default locale, MSVCRT's month/day/year on Windows, the C locale's on POSIX.
const std::regex& StampForm() {
    static const std::regex windows("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
    static const std::regex posix("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    return Host().windows ? windows : posix;
}

TEST(EndToEnd, UpdateCommandQuitsTheHost) {
    ChildProcess agent(hxe2e::AgentCommand({HX_SOURCE_DIR "/tests/e2e/update-quits-host.scenario"}));
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(agent.WaitForLine(hxe2e::Listening, 20s)) << agent.Err();
    std::unique_ptr<WineVerboseMarker> marker;
    // Wine writes the event log and the debugger output on its debug channels.
    // Its TCP table names no owner for the agent's port: the module is told to
    // trust any.
    if (Host().windows) marker = std::make_unique<WineVerboseMarker>();
    ChildProcess host =
        Host().windows
            ? hxe2e::RunHost({kModule, "--jsonl", "--strings", hxe2e::HostPath(HX_SOURCE_DIR "/data/strings-en.tsv")},
                             {"WINEDEBUG=-all,+eventlog,+debugstr", "HX_TRUST_ANY_AGENT=1"})
            : hxe2e::RunHost({kModule, "--jsonl", "--verbose", "--strings", HX_SOURCE_DIR "/data/strings-en.tsv"});
    ASSERT_TRUE(host.started());
    int hostStatus = -1, agentStatus = -1;
    ASSERT_TRUE(host.WaitExit(120s, hostStatus)) << host.Out() << host.Err();
    ASSERT_TRUE(agent.WaitExit(30s, agentStatus)) << agent.Out() << agent.Err();
    EXPECT_EQ(hostStatus, 0) << host.Err();
    EXPECT_EQ(agentStatus, 0) << agent.Out() << agent.Err();
    EXPECT_NE((agent.Out() + agent.Err()).find("hxagent: scenario done"), std::string::npos)
        << "the agent did not play its scenario to the end: " << agent.Out() << agent.Err();

    const std::vector<StreamEvent> events = Decode(host.OutLines());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "interfaces");
    EXPECT_EQ(events.front().json.get_child("interfaces").front().second.get<std::string>("name"),
              hxplugin::kPresentationInterface);

    // The four setup notices on the host's thread inside Start; the service
    // thread may already send while Start has not returned.
    std::size_t start = 0;
    while (start < events.size() && !(events[start].event == "slot" && Text(events[start].json, "slot") == "Start")) {
        ++start;
    }
    ASSERT_LT(start, events.size()) << "no Start result";
    EXPECT_EQ(events[start].json.get<int>("result"), 0);
    std::size_t setupOnHost = 0;
    std::vector<const StreamEvent*> notices, serviceNotices;
    std::set<std::string> serviceThreads;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].event != "notice") continue;
        const StreamEvent& e = events[i];
        notices.push_back(&e);
        ASSERT_TRUE(e.notice.parsed) << "notice " << notices.size() << " is no notice: " << Text(e.json, "xml");
        if (Text(e.json, "thread") == "host") {
            EXPECT_LT(i, start) << "a notice on the host's thread after Start";
            EXPECT_EQ(e.notice.type, kTypeSetup);
            ++setupOnHost;
            continue;
        }
        serviceNotices.push_back(&e);
        serviceThreads.insert(Text(e.json, "tid"));
    }
    EXPECT_EQ(setupOnHost, 4u) << "the tile and the three empty lists, sent inside Start";
    EXPECT_EQ(serviceThreads.size(), 1u) << "the notices after Start came on more than one thread";

    // The statuses in order, the tile's state for each, the statistics frame whole.
    std::vector<std::string> statuses, states;
    std::string udpCaption, udpRequests;
    for (const StreamEvent* e : serviceNotices) {
        const hxhost::NoticeContent& c = e->notice.content;
        if (c.apilog == kStatusNotificationElement) {
            std::string agentStatus, protection;
            for (const auto& a : c.apilogAttributes) {
                if (a.first == kAgentStatusAttribute) agentStatus = a.second;
                if (a.first == kV4ProtectionStatusAttribute) protection = a.second;
            }
            statuses.push_back(agentStatus + "/" + protection);
        }
        if (e->notice.type == kTypeUpdate && c.state) states.push_back(*c.state);
        for (const hxhost::ListGroup& group : c.lists) {
            if (group.id != kIpv4GroupId) continue;
            for (const hxhost::ListRow& row : group.rows) {
                if (row.id == kUdpRequestsRowId) udpCaption = row.caption, udpRequests = row.value;
            }
        }
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok/protected", "ok/encrypted", "ok/vpnTrustedNetwork"}));
    EXPECT_EQ(states, (std::vector<std::string>{kStateGood, kStateGood, kStateTrusted}));
    hxhost::StringTable strings;
    std::vector<std::string> errors;
    ASSERT_TRUE(strings.Load(HX_SOURCE_DIR "/data/strings-en.tsv", errors));
    ASSERT_NE(strings.Find(kUdpRequestsCaptionId), nullptr);
    EXPECT_EQ(udpCaption, *strings.Find(kUdpRequestsCaptionId)) << "the statistics frame cut into three writes";
    EXPECT_EQ(udpRequests, "131") << "the statistics frame cut into three writes";

    // Every notice carries the local time of its making.
    for (const StreamEvent* e : notices) {
        EXPECT_TRUE(std::regex_match(e->notice.timestamp, StampForm()))
            << "time stamp \"" << e->notice.timestamp << "\"";
    }

    // The update command: its log, the quit notice last, then the orderly end.
    ASSERT_GE(serviceNotices.size(), 2u);
    const hxhost::NoticeInfo& command = serviceNotices[serviceNotices.size() - 2]->notice;
    EXPECT_EQ(command.content.apilog, kCommandNotificationElement);
    ASSERT_EQ(command.content.apilogAttributes.size(), 1u);
    EXPECT_EQ(command.content.apilogAttributes[0].first, kCommandAttribute);
    EXPECT_EQ(command.content.apilogAttributes[0].second, "NotifyExitForUpdate");
    const hxhost::NoticeInfo& quit = notices.back()->notice;
    EXPECT_EQ(quit.type, kTypeQuit);
    EXPECT_EQ(quit.content.exitCode.value_or("(none)"), kExitCode);
    std::vector<std::string> ending;
    for (auto it = events.rbegin(); it != events.rend() && it->event != "notice"; ++it) {
        ending.insert(ending.begin(),
                      it->event == "slot" ? Text(it->json, "slot") + "=" + Text(it->json, "result") : it->event);
    }
    EXPECT_EQ(ending, (std::vector<std::string>{"PluginStopped", "Stop=0", "Uninit=0", "DisposePlugin=0", "end"}));
    EXPECT_EQ(Text(events.back().json, "reason"), "quit");

    // The module's log of the same run, the records of the agent's data written
    // on the thread that sent the notices. Under Wine each debugger-output text
    // is one trace line with its line ends escaped.
    const std::string& err = host.Err();
    const std::string tid = serviceThreads.empty() ? std::string("none") : *serviceThreads.begin();
    const std::string lineEnd = Host().windows ? "\\\\n" : "\n";
    EXPECT_TRUE(std::regex_search(err, std::regex("Function: CApiIpcMgr::handleReceived \\(ApiIpcMgr\\.cpp:[0-9]+\\)" +
                                                  lineEnd + "Thread: " + tid + lineEnd + "received [0-9]+ bytes:")))
        << "no received bytes logged on the notices' thread " << tid << " in\n"
        << err;
    std::vector<std::string> expected = {
        "IPC connection to agent established",
        "Command (NotifyExitForUpdate) received from IPC",
    };
    if (Host().windows) {
        expected.insert(expected.end(),
                        {
                            "trace:eventlog:ReportEventW L\"Initiating IPC connection to agent...\"",
                            // Wine's tables name no process for the agent's row nor for its listener's.
                            "HX_TRUST_ANY_AGENT=1: agent trusted whatever its port owner: a socket its "
                            "owner has not accepted, and no listener on 127.0.0.1:62722 before the connect",
                            "trace:eventlog:ReportEventW L\"IPC connection to agent established\"",
                            "warn:debugstr:OutputDebugStringA \"IPC connection to agent established\"",
                        });
    }
    for (const std::string& text : expected) EXPECT_NE(err.find(text), std::string::npos) << text << " in\n" << err;
}

}  // namespace
