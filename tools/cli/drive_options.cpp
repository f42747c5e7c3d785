/*
 * Settles which drives, transport mode and timeout a run uses. CompleteOptions reads cli.conf into
 * a ConfigFile, fills in what the command line left open, and then passes each drive through
 * ResolveDrive, so that the rest of the tool sees distinct IPv4 addresses. Each step that can fail
 * returns false and leaves a readable reason in the error string, and the first failure ends the
 * work.
 */
#include "drive_options.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace nvcli {
namespace {

std::string Trim(const std::string& text) {
  // The carriage return is included so that files with Windows line ends read the same.
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Host name syntax: labels of letters, digits and hyphens; a name that ends in a number
// is a mistyped address, not a name, and is never looked up.
bool IsHostName(const std::string& text) {
  if (text.empty() || text.size() > 253) return false;
  size_t start = 0;
  std::string last;
  // The comparison includes the end of the text, so a trailing dot yields an empty last label and
  // is refused.
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    std::string label = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (unsigned char c : label) {
      if (!std::isalnum(c) && c != '-') return false;
    }
    last = label;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // So drive1 passes, but line.7 does not, because its last label is all digits.
  return last.find_first_not_of("0123456789") != std::string::npos;
}

bool ParseTimeout(const std::string& text, int* value) {
  // At most six digits, so atoi cannot overflow; a sign or a blank is refused. The value is
  // written before the range check, so after false it must not be used.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = std::atoi(text.c_str());
  return *value <= 600000;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What cli.conf sets, and where each drive line is, for its errors.
struct ConfigFile {
  // This list and drive_places grow together: the same index means the same line.
  std::vector<std::string> drives;
  std::vector<std::string> drive_places;  // "PATH line N: " of each drive
  bool mode_set = false;
  bool tcp = false;
  bool timeout_set = false;
  int timeout_ms = -1;
};

// key = value lines; # starts a comment, on a line of its own or after a value (no value
// holds one). Keys, and the mode's words, in any case.
bool ReadConfig(const std::string& path, ConfigFile& file, std::string* error) {
  std::ifstream in(path);
  // A file that cannot be opened counts as absent, not as an error.
  if (!in) return true;  // no file, no defaults
  std::string line;
  // Blank and comment lines are counted too, so the numbers in the errors match an editor's.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string text = Trim(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    std::string where = path + " line " + std::to_string(number) + ": ";
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      *error = where + "expected key = value";
      return false;
    }
    std::string key = Lower(Trim(text.substr(0, equals)));
    std::string value = Trim(text.substr(equals + 1));
    std::string word = Lower(value);
    if (key == "drive") {
      // Drive lines add up, whereas a repeated mode or timeout replaces the earlier one. The drive
      // is not checked here but in CompleteOptions, and there only if the file's list is used.
      file.drives.push_back(value);
      file.drive_places.push_back(where);
    } else if (key == "mode" && (word == "udp" || word == "tcp")) {
      file.tcp = word == "tcp";
      file.mode_set = true;
    } else if (key == "timeout" && ParseTimeout(value, &file.timeout_ms)) {
      file.timeout_set = true;
    } else if (key == "mode" || key == "timeout") {
      *error = where + Quoted(value) + " is not a valid " + key +
               (key == "mode" ? " (udp or tcp)" : " (milliseconds, 0 to 600000)");
      return false;
    } else {
      *error = where + "unknown key " + Quoted(key) + " (drive, mode, timeout)";
      return false;
    }
  }
  return true;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string item = Trim(text.substr(start, comma == std::string::npos ? comma : comma - start));
    // Empty items are dropped: "a, ,b," gives a and b.
    if (!item.empty()) items.push_back(item);
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

std::string ConfigPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME is tried instead.
  if (config && *config == '/') return std::string(config) + "/nolvik/cli.conf";
  if (home && *home) return std::string(home) + "/.config/nolvik/cli.conf";
  return {};
}

bool ResolveDrive(const std::string& text, std::string* address, std::string* error) {
  in_addr parsed{};
  // Numeric addresses are recognised first, so they need no name lookup. IPv6 is tested next just
  // to give a clearer error than the one for a malformed name.
  if (inet_pton(AF_INET, text.c_str(), &parsed) == 1) {
    char canonical[INET_ADDRSTRLEN];
    *address = inet_ntop(AF_INET, &parsed, canonical, sizeof canonical);
    return true;
  }
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, text.c_str(), &ipv6) == 1) {
    *error = Quoted(text) + " is an IPv6 address; the drives are reached over IPv4 only";
    return false;
  }
  if (!IsHostName(text)) {
    *error = Quoted(text) +
             " is not a drive address (an IPv4 address such as 192.168.1.10, "
             "or a host name)";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Asking for one socket type avoids a repeated entry per type. Only the address is used, so this
  // holds for TCP as well.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(text.c_str(), nullptr, &hints, &found);
  if (rc != 0 || !found) {
    *error = "the host name " + Quoted(text) + " has no IPv4 address (" + gai_strerror(rc) + ")";
    return false;
  }
  char canonical[INET_ADDRSTRLEN];
  // Takes the first address of the result. It is copied into the string before the list that holds
  // it is freed.
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  *address = inet_ntop(AF_INET, &ipv4->sin_addr, canonical, sizeof canonical);
  freeaddrinfo(found);
  return true;
}

bool CompleteOptions(GlobalOptions& options, const GivenOptions& given, std::string* error) {
  ConfigFile file;
  std::string path = ConfigPath();
  // The file is read even when the command line sets everything, so a malformed line stops the
  // tool in that case too.
  if (!path.empty() && !ReadConfig(path, file, error)) return false;
  const char* variable = std::getenv(kDrivesVariable);
  // Where each drive came from, in front of its error: the file's line.
  std::vector<std::string> places;
  // A variable that is set but empty counts as unset and lets the file supply the drives.
  if (!given.drives && variable && *variable) {
    options.drives = SplitList(variable);
  } else if (!given.drives) {
    options.drives = file.drives;
    places = file.drive_places;
  }
  if (!given.mode && file.mode_set) options.tcp = file.tcp;
  if (!given.timeout && file.timeout_set) options.timeout_ms = file.timeout_ms;
  std::set<std::string> seen;
  for (size_t k = 0; k < options.drives.size(); ++k) {
    std::string& drive = options.drives[k];
    std::string where = k < places.size() ? places[k] : "";
    std::string address;
    if (!ResolveDrive(drive, &address, error)) {
      *error = where + *error;
      return false;
    }
    // Compares resolved addresses, so a host name and the address it stands for are caught as the
    // same drive.
    if (!seen.insert(address).second) {
      *error = where + "the drive " + address + " is named twice" +
               (drive == address ? "" : " (" + Quoted(drive) + " is " + address + ")");
      return false;
    }
    // Replaced only now, because the messages above quote the drive as the user wrote it.
    drive = address;
  }
  return true;
}

}  // namespace nvcli
