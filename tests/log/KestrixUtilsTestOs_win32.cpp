#include <cstdlib>

#include "KestrixUtilsTestOs.h"

namespace hxtest {

// Windows and Wine both publish the folder's location in the environment too.
bool ExpectedCommonAppDataFolder(std::string& folder) {
    const char* system = std::getenv("ProgramData");
    if (system == nullptr) return false;
    folder = system;
    return true;
}

// File names are UTF-16.
boost::filesystem::path NonAsciiFolderName() { return boost::filesystem::path(L"Donn\u00e9es"); }

}  // namespace hxtest
