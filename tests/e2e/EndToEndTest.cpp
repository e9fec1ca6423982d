// The module as its users meet it: hxagent plays the agent on the fixed port,
// hxhost loads the built module, and the tests read hxhost's event stream.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "Process.h"

namespace {

namespace pt = boost::property_tree;
using hxe2e::ChildProcess;
using namespace std::chrono_literals;

// One --jsonl line taken apart; for a notice, what it shows (its "view").
struct Event {
    pt::ptree json;
    std::string event;
    pt::ptree view;
    std::string kind;  // what a notice carries: "status-log", "tile", "list:<group>", "quit", ...
};

std::string NoticeKind(const pt::ptree& json, const pt::ptree& view) {
    const std::string apilog = view.get<std::string>("apilog.kind", "");
    if (apilog == "statusnotification") return "status-log";
    if (apilog == "statisticsnotification") return "stats-log";
    if (apilog == "commandnotification") return "command-log";
    if (json.get<std::string>("type") == "quit") return "quit";
    if (view.count("status") != 0) return "tile";
    if (view.count("lists") != 0) return "list:" + view.get_child("lists").front().second.get<std::string>("id");
    return "other";
}

std::vector<Event> ParseStream(const std::vector<std::string>& lines) {
    std::vector<Event> events;
    for (const std::string& line : lines) {
        Event e;
        std::istringstream in(line);
        pt::read_json(in, e.json);
        e.event = e.json.get<std::string>("event");
        if (e.event == "notice") {
            e.view = e.json.get_child("view");
            e.kind = NoticeKind(e.json, e.view);
        }
        events.push_back(e);
    }
    return events;
}

// The value of one row of a list notice.
std::string RowValue(const pt::ptree& view, const std::string& rowId) {
    for (const auto& row : view.get_child("lists").front().second.get_child("rows")) {
        if (row.second.get<std::string>("id") == rowId) return row.second.get<std::string>("value");
    }
    return "(no row " + rowId + ")";
}

std::size_t Count(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
    return n;
}

class TempFile {
public:
    explicit TempFile(const std::string& text)
        : m_path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("hx-e2e-%%%%-%%%%.txt")) {
        std::ofstream(m_path.string()) << text;
    }
    ~TempFile() {
        boost::system::error_code ec;
        boost::filesystem::remove(m_path, ec);
    }
    std::string path() const { return m_path.string(); }

private:
    boost::filesystem::path m_path;
};

bool Listening(const std::string& line) { return line.rfind("hxagent: listening", 0) == 0; }

// The host the suite drives: the hxhost and module of this build, or another
// build's given by HX_E2E_HOST_COMMAND (words split at spaces, such as
// "/usr/lib/wine/wine64 build-win64/bin/hxhost.exe") and HX_E2E_MODULE. A host command
// ending in ".exe" is the Windows host under Wine; the agent stays this build's.
struct HostUnderTest {
    std::vector<std::string> command;
    std::string module;
    std::string notAPlugin;  // a library without the plug-in entry points
    bool windows = false;
};

const HostUnderTest& Host() {
    static const HostUnderTest host = [] {
        HostUnderTest h;
        const char* command = std::getenv("HX_E2E_HOST_COMMAND");
        std::istringstream words(command != nullptr ? command : "");
        for (std::string word; words >> word;) h.command.push_back(word);
        if (h.command.empty()) h.command.push_back(HX_HOST_PATH);
        const char* module = std::getenv("HX_E2E_MODULE");
        h.module = module != nullptr && *module != '\0' ? module : HX_MODULE_PATH;
        const char* notAPlugin = std::getenv("HX_E2E_NOT_A_PLUGIN");
        h.notAPlugin = notAPlugin != nullptr && *notAPlugin != '\0' ? notAPlugin : HX_NOT_A_PLUGIN_PATH;
        const std::string& program = h.command.back();
        h.windows = program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
        return h;
    }();
    return host;
}

// A file of this machine as the host names it. Under Wine drive Z: is the root
// folder; a Windows program reads a word starting with '/' as an option.
std::string HostPath(const std::string& path) {
    if (!Host().windows || path.empty() || path.front() != '/') return path;
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// Stand for the module under test and for a file that is no library in a
// table of arguments.
const char* const kModule = "<module>";
const char* const kNoLibrary = "<no-library>";

ChildProcess RunHost(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = Host().command;
    for (const std::string& a : args) {
        argv.push_back(a == kModule      ? HostPath(Host().module)
                       : a == kNoLibrary ? HostPath(HX_SOURCE_DIR "/data/strings-en.tsv")
                                         : a);
    }
    ChildProcess::Options options;
    options.env = std::move(env);
    options.dropCarriageReturns = Host().windows;
    return ChildProcess(argv, options);
}

#define HX_SKIP_FOR_WINDOWS_HOST(why) \
    if (Host().windows) GTEST_SKIP() << "not with the Windows host: " << why

// The agent closes the link and stays away for 13 seconds: the module's attempts
// 5 and 10 seconds after the close fail (the second "agentUnavailable" is a
// repeat), the one at 15 seconds gets through.
const char* const kWalkThrough = R"(accept 20s
status agent=ok dns4=protected ip4=protected client=WS-7 user=kim logging=true connected=now
split 3,20 stats dns4.udp.req=131 dns4.udp.resp=128 dns4.tcp.req=6 dns4.tcp.resp=6
status dns4=encrypted
close
unlisten
pause 13s
listen
accept 20s
status agent=ok dns4=vpnTrustedNetwork
command NotifyExitForUpdate
wait-close 15s
)";

TEST(EndToEnd, AgentWalkThroughReachesTheHostAsNotices) {
    TempFile scenario(kWalkThrough);
    ChildProcess agent({HX_AGENT_PATH, scenario.path()});
    ASSERT_TRUE(agent.started());
    ASSERT_TRUE(agent.WaitForLine(Listening, 10s)) << agent.Err();
    // On Windows --verbose is refused and the module's errors go to the event
    // log, which Wine writes to standard error on its eventlog channel.
    ChildProcess host = Host().windows ? RunHost({kModule, "--jsonl"}, {"WINEDEBUG=-all,+eventlog"})
                                       : RunHost({kModule, "--jsonl", "--verbose"});
    ASSERT_TRUE(host.started());

    int hostStatus = -1, agentStatus = -1;
    ASSERT_TRUE(host.WaitExit(90s, hostStatus)) << host.Out();
    ASSERT_TRUE(agent.WaitExit(30s, agentStatus)) << agent.Out() << agent.Err();
    EXPECT_EQ(hostStatus, 0) << host.Err();
    EXPECT_EQ(agentStatus, 0) << agent.Out() << agent.Err();

    const std::vector<Event> events = ParseStream(host.OutLines());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().event, "interfaces");
    EXPECT_EQ(events.front().json.get_child("interfaces").front().second.get<std::string>("name"),
              "com.corvath.halvex.presentation");

    // Setup: the tile and the three empty lists on the host's thread, inside Start.
    // The service thread starts inside Start too and may send its first notices
    // before Start has returned; those belong to what follows.
    std::vector<std::string> setup;
    std::vector<std::size_t> afterSetup;
    std::size_t i = 0;
    for (; i < events.size() && !(events[i].event == "slot" && events[i].json.get<std::string>("slot") == "Start"); ++i) {
        if (events[i].event != "notice") continue;
        if (events[i].json.get<std::string>("thread") != "host") {
            afterSetup.push_back(i);
            continue;
        }
        EXPECT_EQ(events[i].json.get<std::string>("type"), "setup");
        setup.push_back(events[i].kind);
    }
    ASSERT_LT(i, events.size()) << "no Start result";
    EXPECT_EQ(events[i].json.get<int>("result"), 0);
    EXPECT_EQ(setup, (std::vector<std::string>{"tile", "list:stat_group_kestrix", "list:stat_group_connection_info",
                                               "list:stat_group_ipv4_info"}));
    for (std::size_t k = i + 1; k < events.size(); ++k) afterSetup.push_back(k);

    // Every other notice on one thread that is not the host's, up to
    // PluginStopped, after which no notice comes.
    std::vector<const Event*> later;
    std::string serviceTid;
    std::size_t stoppedAt = events.size();
    for (std::size_t k : afterSetup) {
        if (events[k].event == "PluginStopped") {
            stoppedAt = k;
            EXPECT_EQ(events[k].json.get<std::string>("thread"), "host");
        }
        if (events[k].event != "notice") continue;
        EXPECT_LT(k, stoppedAt) << "a notice after PluginStopped";
        EXPECT_EQ(events[k].json.get<std::string>("thread"), "other");
        if (serviceTid.empty()) serviceTid = events[k].json.get<std::string>("tid");
        EXPECT_EQ(events[k].json.get<std::string>("tid"), serviceTid);
        later.push_back(&events[k]);
    }
    ASSERT_LT(stoppedAt, events.size()) << "no PluginStopped";

    // Each handled status: its log, the tile, the overview and the connection list.
    std::vector<std::string> statuses, states;
    std::string ipv4UdpRequests;
    for (std::size_t k = 0; k < later.size(); ++k) {
        if (later[k]->kind == "list:stat_group_ipv4_info") {
            ipv4UdpRequests = RowValue(later[k]->view, "stat_id_IPV4_udp_request_count");
        }
        if (later[k]->kind != "status-log") continue;
        statuses.push_back(later[k]->view.get<std::string>("apilog.AgentStatus") + "/" +
                           later[k]->view.get<std::string>("apilog.strV4ProtectionStatus"));
        ASSERT_LT(k + 3, later.size());
        EXPECT_EQ(later[k + 1]->kind, "tile");
        states.push_back(later[k + 1]->view.get<std::string>("state", "(none)"));
        EXPECT_EQ(later[k + 2]->kind, "list:stat_group_kestrix");
        EXPECT_EQ(later[k + 3]->kind, "list:stat_group_connection_info");
    }
    // The agent away: one "agentUnavailable" shown although the module failed
    // to connect at least twice.
    EXPECT_EQ(statuses, (std::vector<std::string>{"ok/protected", "ok/encrypted", "agentUnavailable/encrypted",
                                                  "ok/vpnTrustedNetwork"}));
    EXPECT_EQ(states, (std::vector<std::string>{"Good", "Good", "Error", "Trusted"}));
    EXPECT_GE(Count(host.Err(), "connect error ["), 2u) << "the module did not fail twice while the agent was away";
    EXPECT_EQ(ipv4UdpRequests, "131") << "the split statistics frame did not arrive whole";

    // The update command: its log, then the quit notice, last of all.
    ASSERT_GE(later.size(), 2u);
    EXPECT_EQ(later[later.size() - 2]->kind, "command-log");
    EXPECT_EQ(later[later.size() - 2]->view.get<std::string>("apilog.command"), "NotifyExitForUpdate");
    EXPECT_EQ(later.back()->kind, "quit");
    EXPECT_EQ(later.back()->view.get<std::string>("exitcode"), "0");

    // Shut down in order, every text served, ended by the quit notice.
    std::vector<std::string> tail;
    for (std::size_t k = stoppedAt + 1; k < events.size(); ++k) {
        const Event& e = events[k];
        tail.push_back(e.event == "slot" ? e.json.get<std::string>("slot") + "=" + e.json.get<std::string>("name")
                                         : e.event);
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"Stop=Ok", "Uninit=Ok", "DisposePlugin=Ok", "end"}));
    EXPECT_EQ(events.back().json.get<std::string>("reason"), "quit");
    EXPECT_EQ(host.Out().find('\x1b'), std::string::npos) << "cursor codes without a terminal";
}

// Ways for hxhost to end other than the quit notice, without any agent: the
// module keeps failing to connect and the host still shuts it down in order.
struct EndCase {
    const char* name;
    int signal;            // sent once the plug-in has started; 0: none
    const char* seconds;   // --seconds, or null
    const char* reason;
    int status;            // the host's exit status
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class HostEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(HostEnds, StopsThePluginInOrder) {
    const EndCase& c = GetParam();
    // Wine turns SIGINT into the console's Ctrl-C event; SIGTERM ends Wine itself.
    if (c.signal == SIGTERM) HX_SKIP_FOR_WINDOWS_HOST("SIGTERM ends Wine, not the program's console handler");
    std::vector<std::string> args{kModule, "--jsonl"};
    if (c.seconds != nullptr) args.push_back(std::string("--seconds=") + c.seconds);
    ChildProcess host = RunHost(args);
    ASSERT_TRUE(host.started());
    if (c.signal != 0) {
        // Started: the service thread runs and the module tries to connect.
        ASSERT_TRUE(host.WaitForLine([](const std::string& l) { return l.find("\"slot\":\"Start\"") != std::string::npos; },
                                     20s))
            << host.Err();
        host.Signal(c.signal);
    }
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, c.status) << host.Err();
    EXPECT_FALSE(host.KilledBySignal());
    const std::vector<Event> events = ParseStream(host.OutLines());
    std::vector<std::string> tail;
    for (auto it = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.event == "PluginStopped"; });
         it != events.end(); ++it) {
        tail.push_back(it->event == "slot" ? it->json.get<std::string>("slot") + "=" + it->json.get<std::string>("name")
                                           : it->event);
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"PluginStopped", "Stop=Ok", "Uninit=Ok", "DisposePlugin=Ok", "end"}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().json.get<std::string>("reason"), c.reason);
    EXPECT_EQ(events.back().json.get<int>("status"), c.status);
}

INSTANTIATE_TEST_SUITE_P(Ends, HostEnds,
                         ::testing::Values(EndCase{"Sigterm", SIGTERM, nullptr, "signal", 130},
                                           EndCase{"CtrlC", SIGINT, nullptr, "signal", 130},
                                           EndCase{"Seconds", 0, "1.5", "seconds", 0}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The plain view off a terminal: one line per event and the view at the end,
// never a cursor code.
TEST(HostView, WithoutTerminalWritesPlainLines) {
    ChildProcess host = RunHost({kModule, "--seconds", "1"});
    ASSERT_TRUE(host.started());
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, 0) << host.Err();
    EXPECT_EQ(host.Out().find('\x1b'), std::string::npos);
    EXPECT_NE(host.Out().find("Start -> 0 (Ok)"), std::string::npos) << host.Out();
    EXPECT_NE(host.Out().find("notice \"setup\" on the host thread"), std::string::npos) << host.Out();
    EXPECT_NE(host.Out().find("ended: seconds"), std::string::npos) << host.Out();
}

// What hxhost cannot run: one clear line on standard error, a non-zero status.
struct FailureCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Stands for a library that is no plug-in in a table of arguments.
const char* const kNotAPlugin = "<not-a-plugin>";

class HostRefuses : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostRefuses, WithOneClearLine) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == kNotAPlugin ? HostPath(Host().notAPlugin) : a);
    ChildProcess host = RunHost(args);
    ASSERT_TRUE(host.started());
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Count(host.Err(), "\n"), 1u) << host.Err();
    EXPECT_EQ(host.Err().rfind("hxhost: ", 0), 0u) << host.Err();
    EXPECT_NE(host.Err().find(c.message), std::string::npos) << host.Err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostRefuses,
    ::testing::Values(
        FailureCase{"MissingModule", {"no-such-module.so"}, 1, "cannot load module './no-such-module.so'"},
        FailureCase{"FileThatIsNoLibrary", {kNoLibrary}, 1, "cannot load module"},
        FailureCase{"LibraryThatIsNoPlugin", {kNotAPlugin}, 1,
                    "is not a plug-in module: it has no entry point GetAvailableInterfaces"},
        FailureCase{"MissingStringTable", {kModule, "--strings", "no-such-table.tsv"}, 2,
                    "cannot read strings file 'no-such-table.tsv'"},
        FailureCase{"UnknownOption", {"--colour"}, 2, "unknown option '--colour' (see --help)"},
        FailureCase{"SecondsThatAreNoNumber", {kModule, "--seconds=soon"}, 2, "--seconds: "},
        FailureCase{"TwoModules", {kModule, "--module", kModule}, 2, "only one module may be given"},
        FailureCase{"JsonWithoutOnce", {"--json"}, 2, "--json goes with --once"},
        FailureCase{"OnceWithJsonl", {"--once", "--jsonl"}, 2, "exclude each other"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// --once: the first status decides the exit status, as `systemctl is-active`
// does; --json gives the view as one object.
struct OnceCase {
    const char* name;
    const char* scenario;  // null: no agent at all
    const char* seconds;   // --seconds, or null
    int status;
    const char* state;
    const char* agentStatus;
    bool answered;
};

void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.name; }

class HostOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(HostOnce, AnswersWithTheFirstStatus) {
    const OnceCase& c = GetParam();
    std::unique_ptr<TempFile> scenario;
    std::unique_ptr<ChildProcess> agent;
    if (c.scenario != nullptr) {
        scenario = std::make_unique<TempFile>(c.scenario);
        agent = std::make_unique<ChildProcess>(std::vector<std::string>{HX_AGENT_PATH, scenario->path()});
        ASSERT_TRUE(agent->WaitForLine(Listening, 10s)) << agent->Err();
    }
    std::vector<std::string> args{kModule, "--once", "--json"};
    if (c.seconds != nullptr) args.push_back(std::string("--seconds=") + c.seconds);
    ChildProcess host = RunHost(args);
    int status = -1;
    ASSERT_TRUE(host.WaitExit(60s, status));
    EXPECT_EQ(status, c.status) << host.Out() << host.Err();
    const std::vector<std::string> lines = host.OutLines();
    ASSERT_EQ(lines.size(), 1u) << host.Out();
    pt::ptree json;
    std::istringstream in(lines.front());
    pt::read_json(in, json);
    EXPECT_EQ(json.get<std::string>("state"), c.state);
    EXPECT_EQ(json.get<std::string>("agentStatus"), c.agentStatus);
    EXPECT_EQ(json.get<bool>("answered"), c.answered);
    EXPECT_EQ(json.get<int>("exit"), c.status);
    EXPECT_EQ(json.get<std::string>("title"), "DNS Protection:");
    EXPECT_EQ(json.get_child("lists").size(), 3u);
    if (agent) {
        int agentStatus = -1;
        EXPECT_TRUE(agent->WaitExit(30s, agentStatus));
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, HostOnce,
    ::testing::Values(
        OnceCase{"Encrypted", "accept 20s\nstatus agent=ok dns4=encrypted ip4=protected client=WS-7\nwait-close 15s\n",
                 nullptr, 0, "Good", "ok", true},
        OnceCase{"TrustedNetwork", "accept 20s\nstatus agent=ok dns4=vpnTrustedNetwork\nwait-close 15s\n", nullptr, 0,
                 "Trusted", "ok", true},
        OnceCase{"Open", "accept 20s\nstatus agent=ok dns4=open\nwait-close 15s\n", nullptr, 4, "Attention", "ok", true},
        OnceCase{"AgentError", "accept 20s\nstatus agent=noOrginfo dns4=protected\nwait-close 15s\n", nullptr, 3,
                 "Error", "noOrginfo", true},
        OnceCase{"NoAgent", nullptr, nullptr, 3, "Error", "agentUnavailable", true},
        OnceCase{"SilentAgent", "accept 20s\nwait-close 15s\n", "1.5", 4, "Transition", "", false}),
    [](const ::testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.name); });

TEST(HostOnce, PrintsTheTileInOneLine) {
    ChildProcess host = RunHost({kModule, "--once"});
    int status = -1;
    ASSERT_TRUE(host.WaitExit(60s, status));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(host.Out(),
              "DNS Protection: Error - Your DNS traffic is not protected; The DNS protection agent is not available; "
              "tray \"Not available\"\n");
}

// A reader that goes away (`hxhost --jsonl | head -2`) ends the run like a
// signal does: the plug-in is still stopped, uninitialised and disposed of.
TEST(HostOutput, AClosedPipeStillEndsThePluginInOrder) {
    HX_SKIP_FOR_WINDOWS_HOST("a Windows program is not ended by SIGPIPE when its reader goes");
    TempFile scenario(
        "accept 20s\nstatus agent=ok dns4=protected\npause 500ms\nstatus agent=ok dns4=encrypted\npause 500ms\n"
        "status agent=ok dns4=protected\npause 500ms\nstatus agent=ok dns4=encrypted\nwait-close 15s\n");
    ChildProcess agent({HX_AGENT_PATH, scenario.path()});
    ASSERT_TRUE(agent.WaitForLine(Listening, 10s)) << agent.Err();
    ChildProcess host = RunHost({kModule, "--jsonl", "--verbose"});
    ASSERT_TRUE(host.WaitForLine([](const std::string& l) { return l.find("\"slot\":\"Start\"") != std::string::npos; },
                                 20s))
        << host.Err();
    host.CloseOut();
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_FALSE(host.KilledBySignal()) << "ended by signal " << status - 128;
    EXPECT_EQ(status, 141) << host.Err();
    EXPECT_NE(host.Err().find("Successfully stopped io service thread"), std::string::npos) << host.Err();
    int agentStatus = -1;
    EXPECT_TRUE(agent.WaitExit(30s, agentStatus));
}

// Without MODULE and --strings the host takes the files relative to its own
// folder: the build tree's, or an installed copy's (bin/, lib/, share/hxvelmor/).
TEST(HostDefaults, FindsModuleAndStringsFromItsOwnFolder) {
    const auto check = [](ChildProcess& run, const std::string& path) {
        int status = -1;
        ASSERT_TRUE(run.WaitExit(60s, status)) << path;
        EXPECT_EQ(status, 3) << path << ": " << run.Err();
        EXPECT_EQ(run.Out().rfind("DNS Protection: Error - ", 0), 0u) << path << ": " << run.Out() << run.Err();
    };
    ChildProcess built = RunHost({"--once"});
    check(built, Host().command.back());
    if (HasFatalFailure()) return;
    HX_SKIP_FOR_WINDOWS_HOST("the installed layout (bin/, lib/, share/hxvelmor/) is the POSIX one; "
                             "the build tree's host found its files");

    namespace fs = boost::filesystem;
    const fs::path root = fs::temp_directory_path() / fs::unique_path("hx-e2e-install-%%%%-%%%%");
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            boost::system::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{root};
    const fs::path host = root / HX_INSTALL_BINDIR / fs::path(HX_HOST_PATH).filename();
    const fs::path module = root / HX_INSTALL_LIBDIR / fs::path(HX_MODULE_PATH).filename();
    const fs::path strings = root / HX_INSTALL_DATADIR / "hxvelmor" / "strings-en.tsv";
    for (const auto& copy : {std::make_pair(fs::path(HX_HOST_PATH), host), std::make_pair(fs::path(HX_MODULE_PATH), module),
                             std::make_pair(fs::path(HX_SOURCE_DIR) / "data" / "strings-en.tsv", strings)}) {
        fs::create_directories(copy.second.parent_path());
        fs::copy_file(copy.first, copy.second);
    }
    ChildProcess installed({host.string(), "--once"});
    check(installed, host.string());
}

// --captions: each line of the feed becomes a caption event, in order.
TEST(HostOptions, CaptionsFeedBecomesCaptionEvents) {
    HX_SKIP_FOR_WINDOWS_HOST("--captions is not offered on Windows");
    TempFile captions("An agent that is up\n\nand one that is \"away\"\n");
    ChildProcess host = RunHost({kModule, "--jsonl", "--seconds=1", "--captions", captions.path()});
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, 0) << host.Err();
    std::vector<std::string> texts;
    for (const Event& e : ParseStream(host.OutLines())) {
        if (e.event == "caption") texts.push_back(e.json.get<std::string>("text"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"An agent that is up", "", "and one that is \"away\""}));

    ChildProcess missing = RunHost({kModule, "--captions", "no-such-feed.txt"});
    ASSERT_TRUE(missing.WaitExit(30s, status));
    EXPECT_EQ(status, 2);
    EXPECT_NE(missing.Err().find("hxhost: --captions: cannot read 'no-such-feed.txt'"), std::string::npos)
        << missing.Err();
}

// --version and the "--name=value" form.
TEST(HostOptions, VersionAndValuesAfterAnEqualsSign) {
    ChildProcess version = RunHost({"--version"});
    int status = -1;
    ASSERT_TRUE(version.WaitExit(10s, status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version.Out().rfind("hxhost ", 0), 0u) << version.Out();
    EXPECT_EQ(Count(version.Out(), "\n"), 1u);

    ChildProcess host = RunHost(
        {"--module=" + HostPath(Host().module), "--strings=" + HostPath(HX_SOURCE_DIR "/data/strings-en.tsv"), "--jsonl", "--seconds=0.5"});
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, 0) << host.Err();
    EXPECT_NE(host.Out().find("\"reason\":\"seconds\""), std::string::npos) << host.Out();
}

// hxagent's exit statuses: a port another program holds, and a stop request.
TEST(AgentExits, PortBusyAndStopSignalHaveStatusesOfTheirOwn) {
    ChildProcess first({HX_AGENT_PATH, "--port=0", "demo"});
    std::string port;
    ASSERT_TRUE(first.WaitForLine(
        [&port](const std::string& line) {
            const std::size_t at = line.find("127.0.0.1:");
            if (!Listening(line) || at == std::string::npos) return false;
            port = line.substr(at + 10, line.find(',', at) - at - 10);
            return true;
        },
        10s))
        << first.Err();
    ChildProcess second({HX_AGENT_PATH, "--port", port, "demo"});
    int status = -1;
    ASSERT_TRUE(second.WaitExit(10s, status));
    EXPECT_EQ(status, 5) << second.Err();
    EXPECT_NE(second.Err().find("cannot listen on 127.0.0.1:" + port), std::string::npos) << second.Err();

    for (int signal : {SIGTERM, SIGINT}) {
        ChildProcess agent({HX_AGENT_PATH, "--port=0", "demo"});
        // The comment above the first step is its caption, printed as the step begins.
        ASSERT_TRUE(agent.WaitForLine(
            [](const std::string& l) {
                return l.find("] # The built-in demo: the agent walks through the states a user meets.") !=
                       std::string::npos;
            },
            10s))
            << agent.Out() << agent.Err();
        agent.Signal(signal);
        ASSERT_TRUE(agent.WaitExit(10s, status));
        EXPECT_FALSE(agent.KilledBySignal()) << signal;
        EXPECT_EQ(status, 130) << signal << agent.Err();
        EXPECT_NE(agent.Err().find("stopped by signal " + std::to_string(signal) + " at demo:2"), std::string::npos)
            << agent.Err();
    }
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitExit(10s, status));
}

// hxagent checks the whole scenario first: bad lines by number, nothing sent.
TEST(AgentScenario, BadLinesAreReportedBeforeListening) {
    TempFile scenario("accept\nstatus agent=ok\npause soon\nstats dns4.udp.req=x\nclose\n");
    ChildProcess agent({HX_AGENT_PATH, scenario.path()});
    ASSERT_TRUE(agent.started());
    int status = -1;
    ASSERT_TRUE(agent.WaitExit(10s, status));
    EXPECT_EQ(status, 2);
    EXPECT_NE(agent.Err().find(scenario.path() + ":3: "), std::string::npos) << agent.Err();
    EXPECT_NE(agent.Err().find(scenario.path() + ":4: "), std::string::npos) << agent.Err();
    EXPECT_EQ(agent.Err().find(":2: "), std::string::npos) << agent.Err();
    EXPECT_EQ(agent.Out().find("listening"), std::string::npos);
}

}  // namespace
