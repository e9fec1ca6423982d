// What the data-path tests expect of each OS: one declaration here, one source
// per OS (KestrixUtilsTestOs_posix.cpp, KestrixUtilsTestOs_win32.cpp).
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace hxtest {

// The common application-data folder the system names when the tests name none.
// False when the system gives no way to tell.
bool ExpectedCommonAppDataFolder(std::string& folder);

// "Données" as a path in the system's own encoding of file names.
boost::filesystem::path NonAsciiFolderName();

}  // namespace hxtest
