/*
 * Scopes on one thread form a chain through a thread-local head, which Defer uses to find the list
 * to fill.
 */
#include "api/HostCallbackScope.h"

#include "log/AppLog.h"
#include "log/BoundaryGuard.h"
#include "hxvelmor/Plugin.h"

namespace hxplugin {
namespace {

// Per thread, so the lists need no lock.
thread_local HostCallbackScope* t_innermost = nullptr;

}  // namespace

HostCallbackScope::HostCallbackScope() : m_pOuter(t_innermost) { t_innermost = this; }

HostCallbackScope::~HostCallbackScope() {
    // The deletions run outside this scope: what they dispose of goes at once.
    t_innermost = m_pOuter;
    // A disposal made by these deletions can only reach an outer scope's lists, never the one
    // being walked.
    for (Plugin* plugin : m_plugins) {
        // Guarded singly, so one throwing deletion does not stop the rest.
        CatchAtBoundary(HX_BOUNDARY_SITE, "DisposePlugin", false, [&] {
            DeletePlugin(plugin);
            return true;
        });
    }
    // Last, because plug-in destructors may still log, as CKestrixApiInterface's does through
    // Stop.
    for (CAppLog* log : m_logs) CAppLog::releaseInstance(log);
}

bool HostCallbackScope::InScope() { return t_innermost != nullptr; }

bool HostCallbackScope::Defer(Plugin* plugin, CAppLog* moduleLog) {
    HostCallbackScope* scope = t_innermost;
    if (scope == nullptr) return false;
    if (plugin != nullptr) scope->m_plugins.push_back(plugin);
    if (moduleLog != nullptr) scope->m_logs.push_back(moduleLog);
    return true;
}

}  // namespace hxplugin
