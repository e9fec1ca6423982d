// The agent's words that the module's own code acts on, each named once here.
// Whole, case-sensitive strings, stored and passed on as the agent writes them.
#pragma once

namespace hxipc {

// The agent status the connection manager reports for a failed connect; also
// one of the agent's own statuses.
constexpr const char* kAgentUnavailable = "agentUnavailable";

// The command on which the host is asked to quit for an update.
constexpr const char* kNotifyExitForUpdate = "NotifyExitForUpdate";

// The client and user names held until the agent names them.
constexpr const char* kUnknownClient = "UnknownClient";
constexpr const char* kUnknownUser = "UnknownUser";

}  // namespace hxipc
