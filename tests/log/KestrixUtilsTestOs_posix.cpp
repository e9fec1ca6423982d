#include <cstdlib>

#include "KestrixUtilsTestOs.h"

namespace hxtest {

// The folder named by HX_COMMON_APPDATA, as the POSIX stand-in reads it.
bool ExpectedCommonAppDataFolder(std::string& folder) {
    const char* named = std::getenv("HX_COMMON_APPDATA");
    folder = (named != nullptr && *named != '\0') ? named : "/var/lib";
    return true;
}

// File names are UTF-8 bytes.
boost::filesystem::path NonAsciiFolderName() {
    return boost::filesystem::path(
        "Donn\xC3\xA9"
        "es");
}

}  // namespace hxtest
