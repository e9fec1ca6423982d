// The symbol tables, read with the binutils of the build machine; the
// Windows build checks its DLL's export table in scripts/test-win32 instead.
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

TEST(ModuleLibrary, ExportsOnlyTheModuleAbi) {
    const std::string command = std::string("nm -D -C --defined-only '") + HX_MODULE_PATH + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\n") + 1);
        // "<address> <type> <name>"
        const auto first = text.find(' ');
        const auto second = text.find(' ', first + 1);
        ASSERT_NE(second, std::string::npos) << text;
        symbols.insert(text.substr(second + 1));
    }
    const std::set<std::string> expected = {
        "CreatePlugin",
        "DisposePlugin",
        "GetAvailableInterfaces",
        "Plugin::Plugin()",
        "Plugin::Plugin(Plugin const&)",
        "Plugin::~Plugin()",
        "Plugin::operator=(Plugin const&)",
        "typeinfo for Plugin",
        "typeinfo name for Plugin",
        "vtable for Plugin",
    };
    EXPECT_EQ(symbols, expected);
}

// The test recorder and the timing seam live in the test library only. The
// whole symbol table is read, hidden symbols included, so code of the test
// library that reached the module would show here even though nothing exports it.
TEST(ModuleLibrary, HoldsNoTestCode) {
    const std::string command = std::string("nm -C --defined-only '") + HX_MODULE_PATH + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::size_t symbols = 0;
    std::vector<std::string> testCode;
    const char* const kTestOnly[] = {"hxplat::testing::", "SetTimingForTesting", "CApiIpcMgr::RestoreTiming",
                                     "CEventLogQueue::Flush"};
    char line[2048];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        const std::string text(line);
        if (text.find("no symbols") != std::string::npos) GTEST_SKIP() << "the module is stripped: " << text;
        ++symbols;
        for (const char* name : kTestOnly) {
            if (text.find(name) != std::string::npos) testCode.push_back(text);
        }
    }
    // The module's own code is there to be seen: the check reads a real table.
    ASSERT_GT(symbols, 100u);
    EXPECT_TRUE(testCode.empty()) << testCode.size() << " test symbols, the first: " << testCode.front();
}
