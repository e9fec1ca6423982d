// Slot 1 of the Windows build as an MSVC-built host calls it: the scalar
// deleting destructor with its flags argument.
#include <cstdint>
#include <new>

#include <gtest/gtest.h>

#include "hxvelmor/Plugin.h"
#include "hxvelmor/PresentationPlugin.h"

namespace {

struct Teardown {
    int destroyed = 0;
    int derivedFirst = 0;  // the most-derived part went before the middle one
};

class Middle : public hxplugin::PluginClass<Plugin> {
public:
    explicit Middle(Teardown* teardown) : m_teardown(teardown) {}
    ~Middle() override { ++m_teardown->destroyed; }
    bool IsInterfaceSupported(const char*, std::uint32_t) override { return true; }

protected:
    Teardown* m_teardown;
};

class MostDerived : public Middle {
public:
    using Middle::Middle;
    ~MostDerived() override {
        if (m_teardown->destroyed == 0) ++m_teardown->derivedFirst;
    }
};

}  // namespace

TEST(PluginSlotLayout, SlotOneWithoutBitZeroTearsDownAndKeepsTheStorage) {
    Teardown teardown;
    alignas(MostDerived) unsigned char storage[sizeof(MostDerived)];
    Plugin* plugin = ::new (static_cast<void*>(storage)) MostDerived(&teardown);
    void* answered = plugin->ScalarDeletingDestructor(0u);
    EXPECT_EQ(answered, static_cast<void*>(storage));
    EXPECT_EQ(teardown.destroyed, 1);
    EXPECT_EQ(teardown.derivedFirst, 1) << "the whole chain ran, most-derived first";
}

TEST(PluginSlotLayout, SlotOneWithBitZeroFreesTheObject) {
    Teardown teardown;
    Plugin* plugin = new MostDerived(&teardown);
    void* const address = plugin;
    EXPECT_EQ(plugin->ScalarDeletingDestructor(1u), address);
    EXPECT_EQ(teardown.destroyed, 1);
    EXPECT_EQ(teardown.derivedFirst, 1);
}

TEST(PluginSlotLayout, DisposePluginDeletesThroughSlotOne) {
    Teardown teardown;
    EXPECT_TRUE(DisposePlugin(new MostDerived(&teardown)));
    EXPECT_EQ(teardown.destroyed, 1);
    EXPECT_EQ(teardown.derivedFirst, 1);
}

// The presentation interface's table as the host indexes it: slot 1 is one
// entry, so Init is slot 2 and OptionalOperation2 slot 10.
TEST(PluginSlotLayout, PresentationSlotsFollowOneDestructorEntry) {
    using Slot = const void*;
    struct Probe {
        static int Index(int (IPresentationPlugin::*member)()) {
            // GCC's pointer to a virtual member holds 1 + the byte offset in the table.
            std::uintptr_t raw = 0;
            static_assert(sizeof(member) >= sizeof(raw), "a member pointer holds its table offset first");
            __builtin_memcpy(&raw, &member, sizeof raw);
            return static_cast<int>((raw - 1) / sizeof(Slot));
        }
    };
    EXPECT_EQ(Probe::Index(&IPresentationPlugin::Start), 3);
    EXPECT_EQ(Probe::Index(&IPresentationPlugin::Stop), 4);
    EXPECT_EQ(Probe::Index(&IPresentationPlugin::Uninit), 5);
}
