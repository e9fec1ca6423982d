// The built module, loaded as a host loads it, whose service thread is still
// inside a host call when the host disposes of the plug-in and unloads the
// module: the module stays loaded while that thread runs, and once the thread
// has ended the host's unload takes it away.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"
#include "support/FakeAgent.h"
#include "support/LoadedModule.h"
#include "support/MarshallingHost.h"
#include "support/ModuleProbe.h"
#include "support/Sanitizers.h"
#include "support/TestLog.h"

namespace {

using namespace std::chrono_literals;
using hxtest::FakeAgent;
using hxtest::Frame;
using hxtest::MarshallingHost;
using hxtest::ModuleIsLoaded;
using hxtest::WaitUntil;

using hxtest::kThreadSanitizer;

struct UnloadCase {
    const char* name;
    bool unloadWhileTheThreadRuns;
};

void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

class ModuleLifetime : public ::testing::TestWithParam<UnloadCase> {
protected:
    void SetUp() override { ASSERT_TRUE(log.ok()); }
    // The module's own log lives in the module; this one only gives it a folder.
    hxtest::ScopedTestLog log;
};

TEST_P(ModuleLifetime, StaysLoadedWhileItsThreadRunsAndGoesWithTheHostsUnload) {
    if (kThreadSanitizer) {
        GTEST_SKIP() << "ThreadSanitizer does not see the C library hand the module over from a thread that has "
                        "ended to the dlclose that unloads it, and takes the module's static destructors for a "
                        "race with that thread";
    }
    const UnloadCase& c = GetParam();
    FakeAgent agent;
    ASSERT_TRUE(agent.listening());
    MarshallingHost host(MarshallingHost::Marshal::Notices);
    int context = 0;

    auto module = std::make_unique<hxtest::LoadedModule>(HX_MODULE_PATH);
    ASSERT_TRUE(module->IsLoaded()) << module->Error();
    auto create = module->Find<CreatePluginFn>("CreatePlugin");
    auto dispose = module->Find<DisposePluginFn>("DisposePlugin");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(dispose, nullptr);
    auto* plugin = static_cast<IPresentationPlugin*>(create("com.corvath.halvex.presentation"));
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->Init(&context, 3, &host, &host), 0);
    ASSERT_EQ(plugin->Start(), 0);
    ASSERT_TRUE(agent.WaitForConnections(1));
    ASSERT_TRUE(agent.Send(Frame('A', R"({"AgentStatus":"ok"})")));
    // The service thread now waits for this, the GUI thread.
    ASSERT_TRUE(host.WaitUntilQueued());

    EXPECT_EQ(plugin->Stop(), 0);
    EXPECT_TRUE(dispose(plugin));
    if (c.unloadWhileTheThreadRuns) {
        module.reset();
        EXPECT_TRUE(ModuleIsLoaded(HX_MODULE_PATH)) << "unloaded under its own thread";
        EXPECT_EQ(host.ServeQueue(), 1u);
    } else {
        EXPECT_EQ(host.ServeQueue(), 1u);
        // The thread destroys its connection on its way out.
        ASSERT_TRUE(agent.WaitForPeerCloses(1));
        module.reset();
    }
    // Once the thread has left the module's code, nothing holds it.
    EXPECT_TRUE(WaitUntil([] { return !ModuleIsLoaded(HX_MODULE_PATH); }));
    EXPECT_TRUE(agent.WaitForPeerCloses(1));
}

INSTANTIATE_TEST_SUITE_P(Orders, ModuleLifetime,
                         ::testing::Values(UnloadCase{"UnloadWhileTheThreadRuns", true},
                                           UnloadCase{"UnloadOnceTheThreadEnded", false}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info) { return info.param.name; });

}  // namespace
