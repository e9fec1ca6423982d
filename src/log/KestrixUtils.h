// The machine-wide folders of the client product and of the DNS-protection module.
#pragma once

#include <string>

class CKestrixUtils {
public:
    static constexpr const char* kVendorFolder = "Corvath";
    static constexpr const char* kProductFolder = "Halvex Client";
    static constexpr const char* kModuleFolder = "Velmor";

    // The product's data folder under the common application-data folder.
    static bool getDataPath(std::string& path);
    // The DNS-protection module's profile folder inside the data folder.
    static bool GetProfilePath(std::string& path);
};
