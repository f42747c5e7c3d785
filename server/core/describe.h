// What the library says about itself, read once: readings, parameters, status and alarm
// bits. The server keeps no table of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nolvikd {

struct SignalInfo {
  std::string name;  // the library's reading name: "position"
  int32_t reading = -1;
  int32_t kind = 0;  // NOLVIK_READING_...
  std::string command;
  std::string prefix;
  std::string unit;
};

struct ParameterInfo {
  int32_t index = -1;  // the library's parameter index
  std::string name;    // export stem: "AccelerationRate"
  std::string code;
  int32_t type = 0;  // NOLVIK_TYPE_...
  bool readable = false;
  bool writable = false;
  double minimum = 0;
  double maximum = 0;
  bool integer() const;
  const char* type_name() const;  // "real", "int32", "uint8", "uint32", "hex-byte"
};

struct BitInfo {
  uint32_t mask = 0;
  std::string name;   // "moving"
  std::string text;   // "Moving"
  std::string query;  // "IsMoving"
};

class Description {
 public:
  static const Description& Get();

  // The parameters one value reads and writes (not indexed, not a pair), in catalogue order.
  const std::vector<ParameterInfo>& parameters() const { return parameters_; }
  const ParameterInfo* FindParameter(std::string_view name) const;
  const ParameterInfo* Parameter(int32_t index) const;
  // The status word's bits, and the main alarm word's ("AL").
  const std::vector<BitInfo>& status_bits() const { return status_bits_; }
  const std::vector<BitInfo>& alarm_bits() const { return alarm_bits_; }
  std::vector<const BitInfo*> StatusSet(uint32_t word) const;
  std::vector<const BitInfo*> AlarmSet(uint32_t word) const;
  uint32_t StatusMask(std::string_view query) const;  // 0 when unknown
  // The readings for these names, in their order; an unknown name is left out.
  std::vector<SignalInfo> Signals(const std::vector<std::string>& names) const;
  // The library's words for an error code.
  static std::string ErrorText(int code);

 private:
  Description();
  std::vector<ParameterInfo> parameters_;
  std::vector<BitInfo> status_bits_;
  std::vector<BitInfo> alarm_bits_;
};

}  // namespace nolvikd

namespace nolvikd {

// The calling thread's last failure in the library (NolvikGetThreadErrorInfo).
struct LibraryFailure {
  int code = 0;
  std::string description;
};
LibraryFailure ThreadFailure();

}  // namespace nolvikd
