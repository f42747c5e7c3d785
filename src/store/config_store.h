// The per-user configuration store: the key "Kelvara/Nolvik Library/Config" is the
// directory of that name under ${XDG_CONFIG_HOME:-$HOME/.config}, and each text value is
// a small file inside it. The environment is read at each Open and Create.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nolvik {

class ConfigKey {
 public:
  // Values longer than this, terminator included, are not read.
  static constexpr size_t kValueCapacity = 1024;

  ConfigKey() = default;
  ConfigKey(const ConfigKey&) = delete;
  ConfigKey& operator=(const ConfigKey&) = delete;
  ~ConfigKey() = default;

  // The key's directory for the current environment; empty when no base is known.
  static std::string KeyDirectory();

  // Opens the existing key; false, holding nothing, when it does not exist.
  bool Open();
  // Creates the key and its parents and opens it; false, holding nothing, on failure.
  bool Create();
  void Close() { dir_.reset(); }
  bool IsOpen() const { return dir_.has_value(); }

  // The value's text; nullopt when the key is closed, the value is absent or too long.
  std::optional<std::string> ReadValue(std::string_view name) const;
  // Stores the value, replacing the old one as a whole; false on failure.
  bool WriteValue(std::string_view name, std::string_view text);

 private:
  std::optional<std::string> dir_;
};

}  // namespace nolvik
