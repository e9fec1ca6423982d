// RapidXml's parser recurses once per element, so text nested deeper than the
// parse limit is refused before it reaches the parser; what is let through must
// stay well below the 1 MiB stack a Windows thread gets by default. Measured
// where the probe can paint a thread's stack: on POSIX.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/StackProbe.h"
#include "xmlui/XmlDoc.h"

namespace {

const std::size_t kStackBudget = 256u << 10;

std::string Nested(std::size_t depth, bool closed) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e a=\"v\">";
    if (closed) {
        for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    }
    return text;
}

}  // namespace

TEST(XmlParseStack, DepthLimitKeepsTheParserWellBelowAWindowsThreadStack) {
    HX_SKIP_STACK_TEST_UNDER_SANITIZER();
    const std::size_t limit = XmlDoc::kMaxParseDepth;
    struct {
        const char* name;
        std::string text;
        bool result;
    } const cases[] = {
        {"one element", Nested(1, true), true},
        {"a quarter of the limit", Nested(limit / 4, true), true},
        {"at the limit", Nested(limit, true), true},
        {"one past the limit", Nested(limit + 1, true), false},
        {"100000 levels, unclosed", Nested(100000, false), false},
        {"100000 levels, closed", Nested(100000, true), false},
    };
    std::size_t used[sizeof(cases) / sizeof(cases[0])] = {};
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        bool result = !c.result;
        used[i] = hxtest::StackUsedBy([&] {
            XmlDoc doc;
            result = doc.Parse(c.text.c_str());
        });
        ASSERT_NE(used[i], 0u);
        EXPECT_EQ(result, c.result);
        EXPECT_LT(used[i], kStackBudget);
        std::printf("[ stack    ] %-26s %8zu bytes: %7zu bytes of stack\n", c.name, c.text.size(), used[i]);
    }
    const std::size_t quarter = used[1];
    const std::size_t full = used[2];
    // Per-level cost, and the depth at which an unguarded parse would use up 1 MiB.
    ASSERT_GT(full, quarter);
    const double perLevel = static_cast<double>(full - quarter) / static_cast<double>(limit - limit / 4);
    std::printf("[ stack    ] %.0f bytes per level; 1 MiB holds about %.0f levels\n", perLevel,
                static_cast<double>(1u << 20) / perLevel);
}
