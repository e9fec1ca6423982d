// A module loaded the way a host loads it, for hxhost and the tests alike: one
// interface, one source per OS (ModuleLoader_posix.cpp, ModuleLoader_win32.cpp).
#pragma once

#include <string>

namespace hxloader {

class LoadedModule {
public:
    // A path with a folder in it names that file. A bare file name is left to
    // the system's search: on Windows that starts in the executable's folder.
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Why loading or the last lookup failed, in the loader's words.
    const std::string& Error() const { return m_error; }

    // The exported function of that exact (undecorated) name, or null.
    template <typename Function>
    Function Find(const char* name) {
        return reinterpret_cast<Function>(FindAddress(name));
    }

private:
    using Address = void (*)();
    Address FindAddress(const char* name);

    void* m_handle = nullptr;
    std::string m_error;
};

}  // namespace hxloader
