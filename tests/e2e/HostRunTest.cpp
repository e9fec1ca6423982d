// How a run of hxhost ends without the quit notice (a signal, --seconds, a
// reader that goes away), its plain view off a terminal, and where it finds
// the module and texts when none are named.

#include <signal.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "HostStream.h"
#include "HostUnderTest.h"
#include "Process.h"

namespace {

using hxe2e::ChildProcess;
using hxe2e::Event;
using hxe2e::Host;
using hxe2e::kModule;
using hxe2e::Listening;
using hxe2e::ParseStream;
using hxe2e::RunHost;
using hxe2e::TempFile;
using namespace std::chrono_literals;

// Ways for hxhost to end other than the quit notice, without any agent: the
// module keeps failing to connect and the host still shuts it down in order.
struct EndCase {
    const char* name;
    int signal;           // sent once the plug-in has started; 0: none
    const char* seconds;  // --seconds, or null
    const char* reason;
    int status;  // the host's exit status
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
        ASSERT_TRUE(
            host.WaitForLine([](const std::string& l) { return l.find("\"slot\":\"Start\"") != std::string::npos; },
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
    for (auto it =
             std::find_if(events.begin(), events.end(), [](const Event& e) { return e.event == "PluginStopped"; });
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
    ASSERT_TRUE(
        host.WaitForLine([](const std::string& l) { return l.find("\"slot\":\"Start\"") != std::string::npos; }, 20s))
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
    HX_SKIP_FOR_WINDOWS_HOST(
        "the installed layout (bin/, lib/, share/hxvelmor/) is the POSIX one; "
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
    for (const auto& copy :
         {std::make_pair(fs::path(HX_HOST_PATH), host), std::make_pair(fs::path(HX_MODULE_PATH), module),
          std::make_pair(fs::path(HX_SOURCE_DIR) / "data" / "strings-en.tsv", strings)}) {
        fs::create_directories(copy.second.parent_path());
        fs::copy_file(copy.first, copy.second);
    }
    ChildProcess installed({host.string(), "--once"});
    check(installed, host.string());
}

}  // namespace
