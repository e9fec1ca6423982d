// How a 32-bit Windows host receives GetAvailableInterfaces' record.
#include <cstdint>

#include <gtest/gtest.h>

#include "hxvelmor/Plugin.h"
#include "support/LoadedModule.h"

TEST(ModuleLibrary, TheRecordComesBackAsOneSixtyFourBitValue) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "the module's target is 32-bit Windows";
    hxtest::LoadedModule module(HX_MODULE_PATH);
    ASSERT_TRUE(module.IsLoaded()) << module.Error();
    // A host may declare the export as returning a plain 64-bit value: the table
    // address in the low half, the count in the high half (EDX:EAX).
    auto asValue = module.Find<std::uint64_t (*)()>("GetAvailableInterfaces");
    auto asRecord = module.Find<GetAvailableInterfacesFn>("GetAvailableInterfaces");
    ASSERT_NE(asValue, nullptr) << module.Error();
    const std::uint64_t value = asValue();
    EXPECT_EQ(static_cast<std::uint32_t>(value >> 32), 2u);
    EXPECT_EQ(static_cast<std::uintptr_t>(value & 0xFFFFFFFFu), reinterpret_cast<std::uintptr_t>(asRecord().entries));
}
