// The builders of the scenario language's status and statistics payloads
// (ScenarioPayloads.cpp), for the scenario parser.
#pragma once

#include <string>
#include <vector>

#include "Scenario.h"

namespace hxagent {

// status KEY=VALUE...: the agent's status object into the step's payload;
// false, with the reason in `error`, for a word the language does not take.
bool BuildStatus(const std::vector<std::string>& args, Step& step, std::string& error);
// stats dns4.udp.req=N ...: the counters object, the same way.
bool BuildStats(const std::vector<std::string>& args, Step& step, std::string& error);

// True for a non-empty run of decimal digits.
bool IsDigits(const std::string& s);

}  // namespace hxagent
