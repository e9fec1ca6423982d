// Stack used by a parse. The JSON reader recurses once per nesting level, and
// the thread that parses gets 1 MiB of stack on Windows, so the deepest
// payloads are measured (on POSIX, where the probe can paint a thread's stack).
#include "DataTestSupport.h"

#include <cstdio>
#include <string>

#include "support/StackProbe.h"

using ipcdata_test::DataTest;

namespace {

// Well below the 1 MiB a Windows thread gets by default.
const std::size_t kStackBudget = 128u << 10;

std::string Repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

using ParseStack = DataTest;

TEST_F(ParseStack, DeepestPayloadsStayWellBelowAWindowsThreadStack) {
    HX_SKIP_STACK_TEST_UNDER_SANITIZER();
    struct {
        const char* name;
        char type;
        std::string json;
        bool result;
    } const cases[] = {
        {"empty object", 'A', "{}", true},
        {"64 levels, the most taken", 'A', Repeat("{\"x\":", 63) + "{}" + std::string(63, '}'), true},
        {"2043 open brackets", 'A', std::string(2043, '['), false},
        {"510 open objects", 'B', Repeat("{\"\":", 510), false},
        {"1021 balanced arrays", 'C', std::string(1021, '[') + std::string(1021, ']'), false},
        {"1018 arrays in an unknown member", 'A', "{\"x\":" + std::string(1018, '[') + std::string(1018, ']') + "}",
         false},
        {"2040 open brackets behind 0xEF", 'B', "\xEF\"x" + std::string(2040, '['), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool result = !c.result;
        const std::size_t used = hxtest::StackUsedBy([&] {
            CIpcApiData data;
            result = data.FromJson(c.type, c.json);
        });
        ASSERT_NE(used, 0u);
        EXPECT_EQ(result, c.result);
        EXPECT_LT(used, kStackBudget);
        std::printf("[ stack    ] %-34s %5zu bytes: %7zu bytes of stack\n", c.name, c.json.size(), used);
    }
}
