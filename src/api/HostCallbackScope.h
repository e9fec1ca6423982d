// The service thread calls into the host (a notice, a text, the stop report)
// from deep inside the module: the API object's job, the presentation object's
// handler, the notice being sent. A host that disposes of a plug-in object from
// inside such a call would pull those objects from under that call chain. So
// while one runs, a disposed object waits in the scope around it and goes once
// the call has returned.
#pragma once

#include <vector>

class CAppLog;
class Plugin;

namespace hxplugin {

class HostCallbackScope {
public:
    HostCallbackScope();
    // Deletes what was handed over, oldest first, then gives back the log
    // references that went with it.
    ~HostCallbackScope();
    HostCallbackScope(const HostCallbackScope&) = delete;
    HostCallbackScope& operator=(const HostCallbackScope&) = delete;

    // Hands `plugin` and the log reference its disposal gives back (either may be
    // null) to this thread's innermost scope. False, taking nothing, when this
    // thread is in no scope: then the caller disposes at once.
    static bool Defer(Plugin* plugin, CAppLog* moduleLog);
    // Whether this thread is inside such a call.
    static bool InScope();

private:
    HostCallbackScope* m_pOuter;
    std::vector<Plugin*> m_plugins;
    std::vector<CAppLog*> m_logs;
};

}  // namespace hxplugin
