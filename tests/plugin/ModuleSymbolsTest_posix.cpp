// The dynamic symbol table, read with the binutils of the build machine; the
// Windows build checks its DLL's export table in scripts/test-win32 instead.
#include <cstdio>
#include <memory>
#include <set>
#include <string>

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
