// No exception may leave the module: the host is not built with our compiler's
// unwinding in mind. Every entry point and every slot the host calls runs its
// body through CatchAtBoundary, which logs what it caught and answers `failed`.
#pragma once

#include <cstdint>
#include <exception>

#include "log/AppLog.h"

namespace hxplugin {

// Where the guarded call sits, for the located log record.
struct BoundarySite {
    const char* file;
    std::uint32_t line;
};

#define HX_BOUNDARY_SITE (::hxplugin::BoundarySite{HxSourceFileName(__FILE__), static_cast<std::uint32_t>(__LINE__)})

// Writes "Caught exception - <what>" at LOG_ERROR; never throws.
void LogBoundaryException(const BoundarySite& site, const char* label, const char* what) noexcept;

template <typename Result, typename Body>
Result CatchAtBoundary(const BoundarySite& site, const char* label, Result failed, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        LogBoundaryException(site, label, e.what());
    } catch (...) {
        LogBoundaryException(site, label, "unknown exception");
    }
    return failed;
}

}  // namespace hxplugin
