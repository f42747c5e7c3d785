#include "store/config_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "store/atomic_file.h"

namespace nolvik {
namespace {

constexpr std::string_view kKeyPath = "Kelvara/Nolvik Library/Config";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Like mkdir -p; the store is private to the user.
bool MakeDirectories(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return IsDirectory(path);
}

// A value name must stay a plain file name inside the key's directory.
bool IsValueName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
         name.front() != '.';
}

}  // namespace

std::string ConfigKey::KeyDirectory() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Relative values are ignored, as the XDG rules ask.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = std::string(home) + "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base != "/") base += '/';
  return base + std::string(kKeyPath);
}

bool ConfigKey::Open() {
  Close();
  std::string dir = KeyDirectory();
  if (dir.empty() || !IsDirectory(dir)) return false;
  dir_ = std::move(dir);
  return true;
}

bool ConfigKey::Create() {
  Close();
  std::string dir = KeyDirectory();
  if (dir.empty() || !MakeDirectories(dir)) return false;
  dir_ = std::move(dir);
  return true;
}

std::optional<std::string> ConfigKey::ReadValue(std::string_view name) const {
  if (!dir_ || !IsValueName(name)) return std::nullopt;
  std::string text;
  if (ReadWholeFile(*dir_ + "/" + std::string(name), text) != FileRead::kOk) return std::nullopt;
  // A text value ends at its first zero byte; line ends left by an editor or a shell are
  // not part of it, however many there are.
  text = text.substr(0, text.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() + 1 > kValueCapacity) return std::nullopt;
  return text;
}

bool ConfigKey::WriteValue(std::string_view name, std::string_view text) {
  if (!dir_ || !IsValueName(name)) return false;
  text = text.substr(0, text.find('\0'));
  return ReplaceFile(*dir_ + "/" + std::string(name), text);
}

}  // namespace nolvik
