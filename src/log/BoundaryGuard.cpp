#include "log/BoundaryGuard.h"

namespace hxplugin {

void LogBoundaryException(const BoundarySite& site, const char* label, const char* what) noexcept {
    // Reporting must not throw in its turn; if even the log fails, the
    // caller's failure result is all that is left.
    try {
        CInstanceSmartPtr<CAppLog> log;
        if (log.get() != nullptr)
            log->LogAt(LOG_ERROR, site.file, site.line, label, "Caught exception - %s", what != nullptr ? what : "");
    } catch (...) {
    }
}

}  // namespace hxplugin
