/*
 * Answers alarm word queries from the parameter store and tells which motion commands merely need
 * an acknowledgement, by matching them against a table built from motion_commands.def.
 */
#include "sim/motion_replies.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace nolvik::sim {
namespace {

constexpr std::string_view kAlarmCode = "AL";
constexpr char kClearWord[] = "0000";

struct AckedCode {
  std::string_view code;
  bool needs_value;
};

constexpr AckedCode kAckedCodes[] = {
#define MOTION_CODE(Code) {Code, false},
#define PROFILE_CODE(Code) {Code, true},
#include "sim/motion_commands.def"
};

}  // namespace

void SeedStatusParams(ParamStore& params) {
  // emplace leaves existing entries alone, so seeding does not overwrite settings already in the
  // store.
  params.emplace("SC", kClearWord);
  params.emplace("AL", kClearWord);
  params.emplace("ZE", "0");
  params.emplace("ZS", "0");
  params.emplace("ZA", "0");
}

std::optional<std::string> AlarmWordReply(const ParamStore& params, const std::string& command) {
  std::string_view text = command;
  if (!text.starts_with(kAlarmCode)) return std::nullopt;
  std::string_view channel = text.substr(kAlarmCode.size());
  if (!std::all_of(channel.begin(), channel.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; }))
    return std::nullopt;
  // The lookup uses the full command with its channel, although the reply drops the channel.
  auto word = params.find(command);
  return "AL=" + (word == params.end() ? std::string(kClearWord) : word->second);
}

bool IsAcknowledgedMotionCommand(const std::string& command) {
  std::string_view text = command;
  for (const AckedCode& acked : kAckedCodes) {
    if (!text.starts_with(acked.code)) continue;
    // A code without its required value is skipped rather than refused, so a later entry can still
    // match.
    if (acked.needs_value && text.size() == acked.code.size()) continue;
    return true;
  }
  return false;
}

}  // namespace nolvik::sim
