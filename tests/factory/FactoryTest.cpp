// CreatePlugin: which names make which object, when the module takes its own
// log reference, and what a refused API plug-in object leaves behind.

#include <string>

#include <gtest/gtest.h>

#include "api/KestrixApiInterface.h"
#include "log/AppLog.h"
#include "plugin/ModuleExports.h"
#include "hxvelmor/PresentationPlugin.h"
#include "support/LoadedModule.h"
#include "support/TestLog.h"

namespace {

using hxtest::ScopedTestLog;

// The singleton as it stands, without keeping a reference.
CAppLog* CurrentLog() {
    // Taking a reference and giving it straight back leaves the count as it was, so the result
    // keeps nothing alive and serves for comparing.
    CAppLog* log = CAppLog::getInstance();
    if (log != nullptr) CAppLog::releaseInstance(log);
    return log;
}

struct NameCase {
    // Becomes the end of the test's name, so gtest needs it unique and free of blanks and
    // punctuation.
    const char* label;
    // Handed to CreatePlugin as it is, null included.
    const char* name;
};

class UnknownNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(UnknownNameTest, MakesNothingAndLeavesNoTrace) {
    // The capture holds no log of its own here, so a log found afterwards could only come from
    // CreatePlugin.
    ScopedTestLog capture(ScopedTestLog::Verbose::On, false);
    EXPECT_EQ(CreatePlugin(GetParam().name), nullptr);
    EXPECT_EQ(CurrentLog(), nullptr) << "no log is created";
    EXPECT_EQ(s_pModuleLog, nullptr);
    EXPECT_TRUE(capture.Records().empty());
    EXPECT_TRUE(capture.DebugOutput().empty());
}

// Besides null and empty, these are near misses of accepted names: one letter in the other case, a
// blank at the end, a bare prefix, and the longer name that GetName reports. Together they pin the
// lookup to an exact, case-sensitive match.
INSTANTIATE_TEST_SUITE_P(Table, UnknownNameTest,
                         ::testing::Values(NameCase{"Null", nullptr}, NameCase{"Empty", ""},
                                           NameCase{"OtherCase", "com.corvath.halvex.Presentation"},
                                           NameCase{"TrailingBlank", "com.corvath.halvex.presentation "},
                                           NameCase{"ApiOtherCase", "com.corvath.halvex.velmor.API"},
                                           NameCase{"Prefix", "com.corvath.halvex"},
                                           NameCase{"ModuleName", "com.corvath.halvex.presentation.velmor"}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(Factory, EachCreationMakesAFreshLogThatItsDisposalDestroys) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    // The second round shows that disposal leaves the module able to take a log reference again,
    // not merely that it cleared the pointer once.
    for (int round = 0; round < 2; ++round) {
        Plugin* plugin = CreatePlugin("com.corvath.halvex.presentation");
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(plugin->IsInterfaceSupported("com.corvath.halvex.presentation", 0));
        EXPECT_NE(dynamic_cast<IPresentationPlugin*>(plugin), nullptr);
        ASSERT_NE(s_pModuleLog, nullptr) << round;
        // The module's pointer must be the shared singleton, not a separate log object.
        EXPECT_EQ(CurrentLog(), s_pModuleLog);
        EXPECT_TRUE(DisposePlugin(plugin));
        EXPECT_EQ(s_pModuleLog, nullptr);
        EXPECT_EQ(CurrentLog(), nullptr) << "round " << round;
    }
}

TEST(Factory, PresentationObjectsAreNewAndIndependent) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);  // holds the log: the module takes no reference of its own
    Plugin* first = CreatePlugin("com.corvath.halvex.presentation");
    Plugin* second = CreatePlugin("com.corvath.halvex.presentation");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Stays null although two objects now exist, because a log was already there when they were
    // created.
    EXPECT_EQ(s_pModuleLog, nullptr);

    auto* a = dynamic_cast<IPresentationPlugin*>(first);
    auto* b = dynamic_cast<IPresentationPlugin*>(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    int context = 0;
    // The host interfaces are never called before Start; any object address will do.
    auto* host = reinterpret_cast<IPresentationHost*>(&context);
    auto* strings = reinterpret_cast<IHostStrings*>(&context);
    EXPECT_EQ(a->Init(&context, 1, host, strings), PluginResult::Ok);
    // If the two objects shared their state, this would give AlreadyInitialized after the first
    // Init.
    EXPECT_EQ(b->Init(&context, 2, host, strings), PluginResult::Ok) << "the second is still uninitialised";
    EXPECT_EQ(a->Uninit(), PluginResult::Ok);
    // Checks the other direction: had the first object's Uninit reset the second as well, this
    // Init would return Ok. The second object is therefore still initialised when it is disposed
    // of below.
    EXPECT_EQ(b->Init(&context, 2, host, strings), PluginResult::AlreadyInitialized);

    EXPECT_TRUE(DisposePlugin(first));
    EXPECT_TRUE(DisposePlugin(second));
    EXPECT_EQ(CurrentLog(), capture.log()) << "somebody else's log is left alone";
}

TEST(Factory, SecondApiObjectIsRefusedWithOnePlainError) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off);
    Plugin* api = CreatePlugin("com.corvath.halvex.velmor.api");
    ASSERT_NE(api, nullptr);
    EXPECT_NE(dynamic_cast<CKestrixApiInterface*>(api), nullptr);
    EXPECT_TRUE(api->IsInterfaceSupported("com.corvath.halvex.velmor.api", 0));

    // Drops what the first creation logged, so the records searched below come from the refused
    // one.
    capture.Clear();
    EXPECT_EQ(CreatePlugin("com.corvath.halvex.velmor.api"), nullptr);
    bool found = false;
    for (const auto& record : capture.Records()) {
        // The text is compared whole, so a record with anything added before or after it does not
        // count. Records with other texts may be present and are passed over.
        if (record.text != "CKestrixApiInterface failed") continue;
        found = true;
        EXPECT_EQ(record.type, hxplat::kEventTypeError);
    }
    EXPECT_TRUE(found) << "plain form: the text alone";

    // The first object has to go before the next creation, which would otherwise be refused like
    // the second.
    EXPECT_TRUE(DisposePlugin(api));
    Plugin* again = CreatePlugin("com.corvath.halvex.velmor.api");
    EXPECT_NE(again, nullptr) << "the connection manager was given back";
    EXPECT_TRUE(DisposePlugin(again));
}

TEST(Factory, ObjectsAreMadeWhenTheLogCannotBe) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    // While this is non-zero the log cannot be created; the three creations below all run under
    // that condition.
    hxplat::testing::SetEventSourceFailure(5);
    Plugin* presentation = CreatePlugin("com.corvath.halvex.presentation");
    Plugin* api = CreatePlugin("com.corvath.halvex.velmor.api");
    // Asked for while the first API object is still alive, so the refusal path also runs without a
    // log to report to.
    Plugin* refused = CreatePlugin("com.corvath.halvex.velmor.api");
    // Set back before the checks, so the failure does not carry over into the disposals or later
    // tests.
    hxplat::testing::SetEventSourceFailure(0);

    EXPECT_NE(presentation, nullptr);
    EXPECT_NE(api, nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(s_pModuleLog, nullptr);
    EXPECT_EQ(CurrentLog(), nullptr);
    EXPECT_TRUE(capture.Records().empty()) << "there is no log to write to";
    EXPECT_TRUE(DisposePlugin(api));
    EXPECT_TRUE(DisposePlugin(presentation));
}

TEST(Factory, TheLoadedModuleMakesAWorkingPresentationObject) {
    ScopedTestLog capture(ScopedTestLog::Verbose::Off, false);
    hxtest::LoadedModule module(HX_MODULE_PATH);
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    // From here on the test goes through the functions found in the loaded module, not the
    // CreatePlugin and DisposePlugin linked into the test program.
    auto create = module.Find<CreatePluginFn>("CreatePlugin");
    auto dispose = module.Find<DisposePluginFn>("DisposePlugin");
    ASSERT_NE(create, nullptr);
    ASSERT_NE(dispose, nullptr);

    Plugin* plugin = create("com.corvath.halvex.presentation");
    ASSERT_NE(plugin, nullptr);
    // The host's view: the object is an IPresentationPlugin at the same address.
    auto* presentation = static_cast<IPresentationPlugin*>(plugin);
    char name[64] = {};
    // Passes the buffer's size in, 64 bytes; the expected name takes 38 characters and its
    // terminator.
    std::uint32_t length = sizeof name;
    EXPECT_EQ(presentation->GetName(name, &length), PluginResult::Ok);
    EXPECT_STREQ(name, "com.corvath.halvex.presentation.velmor");
    EXPECT_EQ(presentation->OptionalOperation2(0), PluginResult::NotSupported);
    // The object goes back to the dispose function of the same module that created it.
    EXPECT_TRUE(dispose(plugin));
    // The exact-match rule holds in the loaded module too: a single trailing blank is enough to
    // get null.
    EXPECT_EQ(create("com.corvath.halvex.presentation "), nullptr);
}

}  // namespace
