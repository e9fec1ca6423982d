/*
 * Builds the product's folder paths as text, the module's on top of the data path; both methods
 * clear the output first, so it is empty after a failure.
 */
#include "log/KestrixUtils.h"

#include "log/AppLog.h"
#include "platform/Platform.h"

bool CKestrixUtils::getDataPath(std::string& path) {
    path.clear();
    std::string folder;
    const long result = hxplat::CommonAppDataFolder(folder);
    if (result < 0) {
        // Read before logging, whose own system calls could overwrite the last error.
        const int code = static_cast<int>(hxplat::LastError());
        HX_LOG_RETURN_CODE(LOG_ERROR, code, true, "SHGetFolderPath", "CKestrixUtils::getDataPath", nullptr);
        return false;
    }
    path = folder + hxplat::kPathSeparator + kVendorFolder + hxplat::kPathSeparator + kProductFolder;
    return true;
}

bool CKestrixUtils::GetProfilePath(std::string& path) {
    path.clear();
    std::string data;
    if (getDataPath(data)) {
        path = data + hxplat::kPathSeparator + kModuleFolder;
        return true;
    }
    HX_LOG(LOG_ERROR, "CKestrixUtils::GetProfilePath", "failed to get Halvex data directory");
    return false;
}
