// The drive's status and alarm words, its watchdog settings and the acknowledgement of
// motion commands, on top of the parameter store.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace nolvik::sim {

using ParamStore = std::map<std::string, std::string>;

// Status word, alarm word and watchdog settings of a drive that was told nothing else.
void SeedStatusParams(ParamStore& params);

// "AL" and "AL<channel>": the word stored under the command, always after "AL=" (a
// missing channel word reads 0000). Nothing for other commands.
std::optional<std::string> AlarmWordReply(const ParamStore& params, const std::string& command);

// True for a motion command the drive acknowledges with "%" (motion_commands.def).
bool IsAcknowledgedMotionCommand(const std::string& command);

}  // namespace nolvik::sim
