/*
 * Builds one read-only catalogue of the library's parameters, status bits and alarm bits, and
 * answers lookups by name, index or bit word from it. Get builds it on first use, and the other
 * methods search its lists from front to back. Signals and ErrorText ask the library directly at
 * each call, and ThreadFailure turns a thread's last library error into an owned code and text.
 */
#include "core/describe.h"

#include <cstring>

#include "nolvik.h"

namespace nolvikd {
namespace {

std::string Text(const char* text) {
  return text ? text : "";
}

// Returns the entries that share a bit with the word, in table order: with masks 1, 2 and 4, the
// word 5 gives the first and third. The pointers lead into the given vector, so it must outlive
// them and not change.
std::vector<const BitInfo*> SetBits(const std::vector<BitInfo>& bits, uint32_t word) {
  std::vector<const BitInfo*> set;
  for (const BitInfo& bit : bits) {
    if (word & bit.mask) set.push_back(&bit);
  }
  return set;
}

}  // namespace

bool ParameterInfo::integer() const {
  return type != NOLVIK_TYPE_REAL;
}

const char* ParameterInfo::type_name() const {
  switch (type) {
    case NOLVIK_TYPE_REAL:
      return "real";
    case NOLVIK_TYPE_INT32:
      return "int32";
    case NOLVIK_TYPE_UINT8:
      return "uint8";
    case NOLVIK_TYPE_UINT32:
      return "uint32";
    case NOLVIK_TYPE_HEX_BYTE:
      return "hex-byte";
    default:
      return "other";
  }
}

Description::Description() {
  for (int32_t i = 0; i < NolvikParameterCount(); ++i) {
    NolvikParameterInfo p{};
    // Skipped entries leave gaps: the stored index is the library's, not the position in
    // parameters_, which is why Parameter searches instead of subscripting.
    if (!NolvikGetParameterInfo(i, &p) || p.indexed || p.type == NOLVIK_TYPE_UINT8_PAIR) continue;
    parameters_.push_back({i, Text(p.name), Text(p.code), p.type, p.readable != 0, p.writable != 0,
                           p.minimum, p.maximum});
  }
  for (int32_t i = 0; i < NolvikStatusBitCount(); ++i) {
    NolvikBitInfo b{};
    if (NolvikGetStatusBitInfo(i, &b)) {
      status_bits_.push_back({b.mask, Text(b.name), Text(b.text), Text(b.query)});
    }
  }
  for (int32_t i = 0; i < NolvikAlarmBitCount(); ++i) {
    NolvikBitInfo b{};
    // Masks have meaning only within their own word, so bits of other alarm words would give false
    // matches in AlarmSet.
    if (NolvikGetAlarmBitInfo(i, &b) && b.word && std::strcmp(b.word, "AL") == 0) {
      alarm_bits_.push_back({b.mask, Text(b.name), Text(b.text), Text(b.query)});
    }
  }
}

const Description& Description::Get() {
  // Initialised once even when several threads arrive together, and kept until the program ends,
  // so pointers from the lookups stay valid while it runs.
  static const Description description;
  return description;
}

const ParameterInfo* Description::FindParameter(std::string_view name) const {
  for (const ParameterInfo& p : parameters_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

const ParameterInfo* Description::Parameter(int32_t index) const {
  for (const ParameterInfo& p : parameters_) {
    if (p.index == index) return &p;
  }
  return nullptr;
}

std::vector<const BitInfo*> Description::StatusSet(uint32_t word) const {
  return SetBits(status_bits_, word);
}

std::vector<const BitInfo*> Description::AlarmSet(uint32_t word) const {
  return SetBits(alarm_bits_, word);
}

uint32_t Description::StatusMask(std::string_view query) const {
  for (const BitInfo& bit : status_bits_) {
    if (bit.query == query) return bit.mask;
  }
  // Zero adds nothing when the caller combines masks with OR, as OnRound does.
  return 0;
}

std::vector<SignalInfo> Description::Signals(const std::vector<std::string>& names) const {
  std::vector<SignalInfo> signals;
  for (const std::string& name : names) {
    int32_t index = NolvikFindReading(name.c_str());
    NolvikReadingInfo r{};
    // A skipped name makes the result shorter than the input, so positions must be taken from the
    // result and not from the configured names.
    if (index < 0 || !NolvikGetReadingInfo(index, &r)) continue;
    signals.push_back({name, index, r.kind, Text(r.command), Text(r.prefix), Text(r.unit)});
  }
  return signals;
}

std::string Description::ErrorText(int code) {
  return Text(NolvikErrorText(code));
}

}  // namespace nolvikd

namespace nolvikd {

// Must run on the thread whose library call failed, since the error is kept per thread.
LibraryFailure ThreadFailure() {
  NolvikErrorInfo info{};
  NolvikGetThreadErrorInfo(&info);
  // The description is copied before DeleteString frees the library's strings; info's pointers
  // must not be used after that.
  LibraryFailure failure{info.code, info.description ? info.description : ""};
  DeleteString(info.command);
  DeleteString(info.description);
  // Falls back to the general text for the code when the error carries no description of its own.
  if (failure.description.empty()) failure.description = Description::ErrorText(failure.code);
  return failure;
}

}  // namespace nolvikd
