/*
 * Checks the plug-in module's exported functions by two routes: linked straight into the test
 * program, and through the library loaded from HX_MODULE_PATH. Both routes share one check of the
 * interface table, so the two copies must list the same names and versions in the same order. The
 * disposal test follows the log singleton, which lives as long as a reference to it is held;
 * s_pModuleLog is the reference that DisposePlugin gives back. That pointer and the log are
 * process-wide, so each step has to end with both released before the next one starts.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "log/AppLog.h"
#include "plugin/ModuleExports.h"
#include "support/LoadedModule.h"
#include "support/TestLog.h"

namespace {

class CountingPlugin : public hxplugin::PluginClass<Plugin> {
public:
    // The counter belongs to the test and is incremented from the destructor, so it must outlive
    // the object.
    explicit CountingPlugin(int* destroyed) : m_destroyed(destroyed) {}
    ~CountingPlugin() override { ++*m_destroyed; }
    bool IsInterfaceSupported(const char*, std::uint32_t) override { return false; }

private:
    int* m_destroyed;
};

// A failed ASSERT returns from this helper alone; the calling test carries on.
void ExpectTheInterfaceTable(const PluginInterfaceList& list) {
    ASSERT_EQ(list.count, 2u);
    ASSERT_NE(list.entries, nullptr);
    EXPECT_STREQ(list.entries[0].name, "com.corvath.halvex.presentation");
    EXPECT_EQ(list.entries[0].version, 0u);
    EXPECT_STREQ(list.entries[1].name, "com.corvath.halvex.velmor.api");
    EXPECT_EQ(list.entries[1].version, 0u);
}

}  // namespace

TEST(ModuleExports, InterfaceTableIsStable) {
    const PluginInterfaceList first = GetAvailableInterfaces();
    ExpectTheInterfaceTable(first);
    const PluginInterfaceList second = GetAvailableInterfaces();
    EXPECT_EQ(first.entries, second.entries);
    EXPECT_EQ(first.entries, hxplugin::s_availableInterfaces);
}

TEST(ModuleExports, DisposeDeletesTheObjectAndGivesBackTheModulesLogReference) {
    hxtest::ScopedTestLog capture(hxtest::ScopedTestLog::Verbose::Off, false);
    int destroyed = 0;

    ASSERT_TRUE(CAppLog::createSingletonInstance(s_pModuleLog));
    EXPECT_TRUE(DisposePlugin(new CountingPlugin(&destroyed)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(s_pModuleLog, nullptr);
    EXPECT_EQ(CAppLog::getInstance(), nullptr) << "no other reference: the log is gone";

    // Null is accepted, and the reference is still released.
    ASSERT_TRUE(CAppLog::createSingletonInstance(s_pModuleLog));
    {
        // Taken before the disposal, so it holds a reference of its own while the module's is
        // released; the log goes when this block ends.
        CInstanceSmartPtr<CAppLog> temporary;
        EXPECT_TRUE(DisposePlugin(nullptr));
        EXPECT_EQ(s_pModuleLog, nullptr);
        CInstanceSmartPtr<CAppLog> alive;
        EXPECT_EQ(alive.get(), temporary.get()) << "a temporary reference keeps the log";
    }
    EXPECT_EQ(CAppLog::getInstance(), nullptr);

    // Without a module reference, disposal leaves somebody else's log alone.
    CAppLog* other = nullptr;
    ASSERT_TRUE(CAppLog::createSingletonInstance(other));
    EXPECT_TRUE(DisposePlugin(new CountingPlugin(&destroyed)));
    EXPECT_EQ(destroyed, 2);
    CInstanceSmartPtr<CAppLog> still;
    EXPECT_EQ(still.get(), other);
    CAppLog::releaseInstance(other);
}

TEST(ModuleExports, PluginCopiesCopyNothing) {
    int destroyed = 0;
    CountingPlugin a(&destroyed);
    CountingPlugin b(&destroyed);
    Plugin& base = a;
    // Assignment through the base reference runs Plugin's operator, so a keeps its own
    // m_destroyed.
    EXPECT_EQ(&(base = b), &base);
    EXPECT_EQ(sizeof(Plugin), sizeof(void*)) << "only the virtual table pointer";
}

TEST(ModuleLibrary, LoadsAndServesTheTableThroughItsEntryPoints) {
    hxtest::LoadedModule module(HX_MODULE_PATH);
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    auto getInterfaces = module.Find<GetAvailableInterfacesFn>("GetAvailableInterfaces");
    auto dispose = module.Find<DisposePluginFn>("DisposePlugin");
    auto create = module.Find<CreatePluginFn>("CreatePlugin");
    ASSERT_NE(getInterfaces, nullptr) << module.Error();
    ASSERT_NE(dispose, nullptr) << module.Error();
    ASSERT_NE(create, nullptr) << module.Error();
    const PluginInterfaceList list = getInterfaces();
    ExpectTheInterfaceTable(list);
    EXPECT_EQ(getInterfaces().entries, list.entries);
    EXPECT_NE(list.entries, hxplugin::s_availableInterfaces) << "the module keeps its own copy of everything";
    EXPECT_EQ(create(nullptr), nullptr);
    // The table spells the last word with a small p, so this name must miss: the lookup is
    // case-sensitive.
    EXPECT_EQ(create("com.corvath.halvex.Presentation"), nullptr);
    EXPECT_TRUE(dispose(nullptr));
}
