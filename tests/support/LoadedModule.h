// The built module loaded the way a host loads it, one implementation per OS
// (LoadedModule_posix.cpp, LoadedModule_win32.cpp).
#pragma once

#include <string>

namespace hxtest {

class LoadedModule {
public:
    explicit LoadedModule(const char* path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool IsLoaded() const { return m_handle != nullptr; }
    // Why loading or the last lookup failed.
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

}  // namespace hxtest
