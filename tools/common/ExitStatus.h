// The exit statuses of hxhost and hxagent, one table for both tools (the README
// shows it). A value means the same in both wherever both can end that way.
#pragma once

namespace hxtools {

constexpr int kExitOk = 0;              // an orderly end; hxhost --once: a protected or trusted state
constexpr int kExitFailed = 1;          // the work could not be done (module, plug-in, a scenario step)
constexpr int kExitUsage = 2;           // a bad command line, string table or scenario
constexpr int kExitOnceError = 3;       // hxhost --once: the tile shows an error or the agent is unavailable
constexpr int kExitOnceOther = 4;       // hxhost --once: any other state, or no status in time
constexpr int kExitPortBusy = 5;        // hxagent: another program listens on the port
constexpr int kExitSignal = 130;        // ended by Ctrl-C or SIGTERM, after an orderly shutdown
constexpr int kExitOutputClosed = 141;  // standard output went away (a closed pipe), after an orderly shutdown

}  // namespace hxtools
