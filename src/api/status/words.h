// The status word and the alarm words: the queries and the prefix their values follow.
#pragma once

namespace nolvik::status {

inline constexpr char kStatusCommand[] = "SC";
inline constexpr char kStatusPrefix[] = "SC=";
// "AL" the main word, "AL<channel>" the others; every alarm word answers after "AL=".
inline constexpr char kAlarmCommand[] = "AL";
inline constexpr char kAlarmPrefix[] = "AL=";

}  // namespace nolvik::status
