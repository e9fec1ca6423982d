// One row of an IsInterfaceSupported table: an interface name (null allowed),
// a version, and whether the object under test supports that pair.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace hxtest {

struct InterfaceCase {
    const char* caseName;
    const char* name;
    std::uint32_t version;
    bool supported;
};

inline void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << (c.name ? c.name : "(null)") << " v" << c.version;
}

// The test name of a row, for INSTANTIATE_TEST_SUITE_P.
inline std::string InterfaceCaseName(const ::testing::TestParamInfo<InterfaceCase>& info) {
    return info.param.caseName;
}

}  // namespace hxtest
