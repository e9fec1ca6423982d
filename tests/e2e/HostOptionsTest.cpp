// hxhost's command line: what it refuses, --once and --json, --captions,
// --version and the "--name=value" form.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "HostStream.h"
#include "HostUnderTest.h"
#include "Process.h"

namespace {

namespace pt = boost::property_tree;
using hxe2e::ChildProcess;
using hxe2e::Count;
using hxe2e::Event;
using hxe2e::Host;
using hxe2e::HostPath;
using hxe2e::kModule;
using hxe2e::kNoLibrary;
using hxe2e::Listening;
using hxe2e::ParseStream;
using hxe2e::RunHost;
using hxe2e::TempFile;
using namespace std::chrono_literals;

// What hxhost cannot run: one clear line on standard error, a non-zero status.
struct FailureCase {
    const char* name;
    // Passed to hxhost in order, except that the test body replaces an argument equal to
    // kNotAPlugin with a real path.
    std::vector<std::string> args;
    int status;
    // A fragment looked for anywhere in standard error, so a case can pin just the stable part:
    // "--seconds: " leaves the rest of the wording free.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes, so it must stay in the namespace of FailureCase.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Stands for a library that is no plug-in in a table of arguments.
const char* const kNotAPlugin = "<not-a-plugin>";

class HostRefuses : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HostRefuses, WithOneClearLine) {
    const FailureCase& c = GetParam();
    std::vector<std::string> args;
    // The comparison is by content, since a is a std::string. The path is looked up here, as the
    // test runs, and not while the table of cases is built.
    for (const std::string& a : c.args) args.push_back(a == kNotAPlugin ? HostPath(Host().notAPlugin) : a);
    ChildProcess host = RunHost(args);
    ASSERT_TRUE(host.started());
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, c.status);
    // Counting line ends catches both a second message and a line left without its newline.
    EXPECT_EQ(Count(host.Err(), "\n"), 1u) << host.Err();
    // rfind with position 0 can match at the very start only, so this is a prefix check.
    EXPECT_EQ(host.Err().rfind("hxhost: ", 0), 0u) << host.Err();
    EXPECT_NE(host.Err().find(c.message), std::string::npos) << host.Err();
}

// The lambda turns each name into the last part of the test's name, as in
// Cases/HostRefuses.WithOneClearLine/MissingModule, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostRefuses,
    ::testing::Values(
        FailureCase{"MissingModule", {"no-such-module.so"}, 1, "cannot load module './no-such-module.so'"},
        FailureCase{"FileThatIsNoLibrary", {kNoLibrary}, 1, "cannot load module"},
        FailureCase{"LibraryThatIsNoPlugin",
                    {kNotAPlugin},
                    1,
                    "is not a plug-in module: it has no entry point GetAvailableInterfaces"},
        FailureCase{"MissingStringTable",
                    {kModule, "--strings", "no-such-table.tsv"},
                    2,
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
    // Expected twice: as the process's exit status and as "exit" in the JSON. In the table Good
    // and Trusted give 0, Error gives 3, Attention and Transition give 4.
    int status;
    const char* state;
    const char* agentStatus;
    // False only where no status came before the time ran out. An agent that cannot be reached
    // still counts as an answer, agentUnavailable.
    bool answered;
};

void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.name; }

class HostOnce : public ::testing::TestWithParam<OnceCase> {};

TEST_P(HostOnce, AnswersWithTheFirstStatus) {
    const OnceCase& c = GetParam();
    // Declared before the agent because locals are destroyed in reverse order: the agent object
    // goes first, then the file it was given.
    std::unique_ptr<TempFile> scenario;
    std::unique_ptr<ChildProcess> agent;
    if (c.scenario != nullptr) {
        scenario = std::make_unique<TempFile>(c.scenario);
        agent = std::make_unique<ChildProcess>(std::vector<std::string>{HX_AGENT_PATH, scenario->path()});
        // The host must not start before the agent listens: a failed first connect would be
        // reported as agentUnavailable, and with --once that first status would decide the result.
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
    // The three lists are there in every case, even when no agent runs.
    EXPECT_EQ(json.get_child("lists").size(), 3u);
    if (agent) {
        int agentStatus = -1;
        // The agent's own status is not compared. Waiting for its exit frees the port, which the
        // next case's agent needs to listen on.
        EXPECT_TRUE(agent->WaitExit(30s, agentStatus));
    }
}

// In AgentError the agent's noOrginfo outweighs dns4=protected, giving Error and 3. SilentAgent
// accepts the link but sends no status, so after 1.5 seconds the view is still in Transition and
// the exit status is 4.
INSTANTIATE_TEST_SUITE_P(
    States, HostOnce,
    ::testing::Values(OnceCase{"Encrypted",
                               "accept 20s\nstatus agent=ok dns4=encrypted ip4=protected client=WS-7\nwait-close 15s\n",
                               nullptr, 0, "Good", "ok", true},
                      OnceCase{"TrustedNetwork", "accept 20s\nstatus agent=ok dns4=vpnTrustedNetwork\nwait-close 15s\n",
                               nullptr, 0, "Trusted", "ok", true},
                      OnceCase{"Open", "accept 20s\nstatus agent=ok dns4=open\nwait-close 15s\n", nullptr, 4,
                               "Attention", "ok", true},
                      OnceCase{"AgentError", "accept 20s\nstatus agent=noOrginfo dns4=protected\nwait-close 15s\n",
                               nullptr, 3, "Error", "noOrginfo", true},
                      OnceCase{"NoAgent", nullptr, nullptr, 3, "Error", "agentUnavailable", true},
                      OnceCase{"SilentAgent", "accept 20s\nwait-close 15s\n", "1.5", 4, "Transition", "", false}),
    [](const ::testing::TestParamInfo<OnceCase>& info) { return std::string(info.param.name); });

// A plain TEST that does not use the HostOnce fixture. The parameterised cases run as
// States/HostOnce, so the two suites stay apart. With no agent started, the outcome is the NoAgent
// one, status 3.
TEST(HostOnce, PrintsTheTileInOneLine) {
    ChildProcess host = RunHost({kModule, "--once"});
    int status = -1;
    ASSERT_TRUE(host.WaitExit(60s, status));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(host.Out(),
              "DNS Protection: Error - Your DNS traffic is not protected; The DNS protection agent is not available; "
              "tray \"Not available\"\n");
}

// --captions: each line of the feed becomes a caption event, in order.
TEST(HostOptions, CaptionsFeedBecomesCaptionEvents) {
    HX_SKIP_FOR_WINDOWS_HOST("--captions is not offered on Windows");
    // The empty middle line must become a caption of its own, and the quotes must survive being
    // written as JSON and parsed back.
    TempFile captions("An agent that is up\n\nand one that is \"away\"\n");
    ChildProcess host = RunHost({kModule, "--jsonl", "--seconds=1", "--captions", captions.path()});
    int status = -1;
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, 0) << host.Err();
    std::vector<std::string> texts;
    for (const Event& e : ParseStream(host.OutLines())) {
        // Notices and slot results share the stream with the captions, so everything else is
        // passed over and only the captions' order counts.
        if (e.event == "caption") texts.push_back(e.json.get<std::string>("text"));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"An agent that is up", "", "and one that is \"away\""}));

    // No --seconds here: the host has to give up by itself over the unreadable feed.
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
    // Only the prefix is fixed, so a new version number does not break the test.
    EXPECT_EQ(version.Out().rfind("hxhost ", 0), 0u) << version.Out();
    EXPECT_EQ(Count(version.Out(), "\n"), 1u);

    // The paths are part of larger arguments here, so the test converts them with HostPath itself
    // instead of passing kModule as a separate argument.
    ChildProcess host =
        RunHost({"--module=" + HostPath(Host().module), "--strings=" + HostPath(HX_SOURCE_DIR "/data/strings-en.tsv"),
                 "--jsonl", "--seconds=0.5"});
    ASSERT_TRUE(host.WaitExit(30s, status));
    EXPECT_EQ(status, 0) << host.Err();
    // The raw text is searched, which also fixes the stream's JSON as having no space after the
    // colon. The reason shows that the fractional 0.5 was accepted and ended the run.
    EXPECT_NE(host.Out().find("\"reason\":\"seconds\""), std::string::npos) << host.Out();
}

}  // namespace
