/*
 * Turns the TOML configuration text into a checked Config, or into one fault message that names
 * the file and place. LoadConfig reads the file, ParseConfig parses the text, and Parse walks the
 * top-level keys, handing the server table and each drive table to their own functions. The
 * helpers return nullopt for success and a message for a fault, and the first fault ends the
 * parse, so a partly filled Config is not returned. Unknown keys in these tables are faults, which
 * catches misspelt settings. Rules that span several keys are checked after the loops, when each
 * key present has been seen.
 */
#include "core/config.h"

#include <arpa/inet.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "core/config_error.h"
#include "nolvik.h"

namespace nolvikd {
namespace {

constexpr int kMaxDrives = 255;  // the watchdog's exports take an 8-bit node

// Carries the file name so that each fault can point into it. The typed getters return a fault, or
// nullopt once out holds the value.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}
  const std::string& file() const { return file_; }

  std::string Fault(const toml::source_region& where, const std::string& reason) const {
    return ConfigFault(file_, where, reason);
  }

  // Both bounds are inclusive, and out is left untouched on a fault.
  std::optional<std::string> Integer(const toml::node& node, const std::string& key, int64_t lo,
                                     int64_t hi, int64_t& out) const {
    // The exact form does no conversion, so 5.0 is refused where 5 is accepted.
    auto value = node.value_exact<int64_t>();
    if (!node.is_integer() || !value) return Fault(node.source(), key + " must be an integer");
    if (*value < lo || *value > hi) {
      return Fault(node.source(),
                   key + " must be between " + std::to_string(lo) + " and " + std::to_string(hi));
    }
    out = *value;
    return std::nullopt;
  }

  std::optional<std::string> Number(const toml::node& node, const std::string& key,
                                    double& out) const {
    if (!node.is_number()) return Fault(node.source(), key + " must be a number");
    // Whole numbers are accepted too, so a velocity may be written as 5 instead of 5.0.
    out = node.is_integer() ? static_cast<double>(*node.value<int64_t>()) : *node.value<double>();
    // TOML can spell inf and nan as floats, so being a number is not enough.
    if (!std::isfinite(out)) return Fault(node.source(), key + " must be a finite number");
    return std::nullopt;
  }

  std::optional<std::string> Text(const toml::node& node, const std::string& key,
                                  std::string& out) const {
    if (!node.is_string()) return Fault(node.source(), key + " must be a string");
    out = *node.value<std::string>();
    return std::nullopt;
  }

 private:
  std::string file_;
};

// Compares against plain ASCII ranges, so the result does not depend on the locale, and accented
// letters are refused. The limit of 64 counts bytes.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// inet_pton wants all four decimal parts, so a short form such as 10.1 is refused, and host names
// are not looked up.
bool ValidIpv4(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// Accepts an IPv4 address or localhost with a port, or an IPv6 address in brackets with a port.
// The server fields are set only after both parts have passed.
std::optional<std::string> ParseListen(const Reader& r, const toml::node& node,
                                       ServerConfig& server) {
  std::string text;
  if (auto e = r.Text(node, "server.listen", text)) return e;
  std::string host;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    // For [::1]:8080 the match is at index 4, so the host is the 3 characters from index 1 and the
    // port starts at index 6.
    auto close = text.find("]:");
    if (close == std::string::npos)
      return r.Fault(node.source(), "server.listen: want \"[ADDRESS]:PORT\"");
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr a{};
    if (inet_pton(AF_INET6, host.c_str(), &a) != 1) {
      return r.Fault(node.source(), "server.listen: \"" + host + "\" is not an IPv6 address");
    }
  } else {
    // Splits at the last colon. An IPv6 address without brackets, such as ::1:80, gives the host
    // ::1, which then fails the IPv4 check.
    auto colon = text.rfind(':');
    if (colon == std::string::npos)
      return r.Fault(node.source(), "server.listen: want \"ADDRESS:PORT\"");
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host != "localhost" && !ValidIpv4(host)) {
      return r.Fault(node.source(), "server.listen: \"" + host + "\" is not an IPv4 address");
    }
  }
  char* end = nullptr;
  long number = port.empty() ? -1 : std::strtol(port.c_str(), &end, 10);
  // The empty test must come first, because end is still null then. Text after the digits leaves
  // end short of the terminator, and a number too large for long is clamped to a value still above
  // 65535.
  if (port.empty() || *end != '\0' || number < 1 || number > 65535) {
    return r.Fault(node.source(), "server.listen: the port must be 1 to 65535");
  }
  // Stored as a numeric address, so the listening side gets no name to resolve.
  server.listen_host = host == "localhost" ? "127.0.0.1" : host;
  server.listen_port = static_cast<uint16_t>(number);
  return std::nullopt;
}

std::optional<std::string> ParseSignals(const Reader& r, const toml::node& node,
                                        ServerConfig& server) {
  const toml::array* list = node.as_array();
  if (!list || list->empty())
    return r.Fault(node.source(), "server.signals must be a non-empty array");
  // The configured list replaces whatever signals the ServerConfig held before, rather than adding
  // to them.
  server.signals.clear();
  for (const toml::node& item : *list) {
    std::string name;
    if (auto e = r.Text(item, "server.signals", name)) return e;
    // A negative result means that the library knows no reading by this name, so a misspelt signal
    // is caught at load time.
    if (NolvikFindReading(name.c_str()) < 0) {
      return r.Fault(item.source(),
                     "server.signals: \"" + name + "\" is not a reading of the library");
    }
    for (const auto& seen : server.signals) {
      if (seen == name) return r.Fault(item.source(), "server.signals: \"" + name + "\" twice");
    }
    server.signals.push_back(name);
  }
  return std::nullopt;
}

// Each branch leaves its fault in e, which is tested once at the end of the loop body. Keys that
// are absent keep the defaults of ServerConfig.
std::optional<std::string> ParseServer(const Reader& r, const toml::table& table, ServerConfig& s) {
  for (const auto& [key, node] : table) {
    std::string k(key.str());
    std::string full = "server." + k;
    int64_t n = 0;
    std::optional<std::string> e;
    if (k == "listen") {
      e = ParseListen(r, node, s);
    } else if (k == "token_file") {
      e = r.Text(node, full, s.token_file);
    } else if (k == "poll_hz") {
      // The assignment inside the condition keeps the fault for the common check below, and the
      // setting changes only when there is none.
      if (!(e = r.Integer(node, full, 1, 200, n))) s.poll_hz = static_cast<int>(n);
    } else if (k == "mode") {
      std::string mode;
      if (!(e = r.Text(node, full, mode))) {
        if (mode != "udp" && mode != "tcp")
          e = r.Fault(node.source(), "server.mode must be \"udp\" or \"tcp\"");
        s.tcp = mode == "tcp";
      }
    } else if (k == "timeout_ms") {
      if (!(e = r.Integer(node, full, 1, 10000, n))) s.timeout_ms = static_cast<int>(n);
    } else if (k == "retries") {
      if (!(e = r.Integer(node, full, 1, 10, n))) s.retries = static_cast<int>(n);
    } else if (k == "silent_after") {
      if (!(e = r.Integer(node, full, 1, 1000, n))) s.silent_after = static_cast<int>(n);
    } else if (k == "signals") {
      e = ParseSignals(r, node, s);
    } else if (k == "allowed_hosts") {
      const toml::array* list = node.as_array();
      if (!list) {
        e = r.Fault(node.source(), "server.allowed_hosts must be an array of host names");
      } else {
        for (const toml::node& item : *list) {
          std::string host;
          // This break leaves only the inner loop; e stays set and is returned after the branches.
          if ((e = r.Text(item, full, host))) break;
          // The excluded characters keep out schemes, paths and ports: example.com passes,
          // example.com:443 does not.
          if (host.empty() || host.find_first_of(" /:@\t\r\n") != std::string::npos) {
            e = r.Fault(item.source(), "server.allowed_hosts: \"" + host + "\" is not a host name");
            break;
          }
          s.allowed_hosts.push_back(host);
        }
      }
    } else if (k == "tls_cert") {
      e = r.Text(node, full, s.tls_cert);
    } else if (k == "tls_key") {
      e = r.Text(node, full, s.tls_key);
    } else if (k == "behind_proxy") {
      if (!node.is_boolean()) {
        e = r.Fault(node.source(), "server.behind_proxy must be true or false");
      } else {
        s.behind_proxy = *node.value<bool>();
      }
    } else {
      e = r.Fault(key.source(), "unknown key \"" + full + "\"");
    }
    if (e) return e;
  }
  // True when exactly one of the two is set. Having both or neither is accepted.
  if (s.tls_cert.empty() != s.tls_key.empty()) {
    return r.Fault(table.source(), "server: tls_cert and tls_key go together");
  }
  // Tested after the loop because it combines settings that may come in any order. It applies to
  // the default host too, when listen is absent. Beyond loopback, a token file is required, and
  // also either a certificate with its key or a declared proxy.
  if (!IsLoopbackHost(s.listen_host)) {
    if (s.token_file.empty()) {
      return r.Fault(table.source(), "server.listen: a non-loopback address needs token_file");
    }
    if (s.tls_cert.empty() && !s.behind_proxy) {
      return r.Fault(table.source(),
                     "server.listen: a non-loopback address needs tls_cert and tls_key, or "
                     "behind_proxy = true");
    }
  }
  return std::nullopt;
}

// Name and address are required, the limits optional. Flags record that the two keys were present,
// so a missing key gets its own message instead of one about an empty value.
std::optional<std::string> ParseDrive(const Reader& r, const toml::table& table, DriveConfig& d) {
  bool has_name = false;
  bool has_address = false;
  // Remembers where position_min stands, so that a conflict between the two limits is reported
  // there rather than at the head of the table.
  std::optional<toml::source_region> min_at;
  for (const auto& [key, node] : table) {
    std::string k(key.str());
    std::string full = "drive." + k;
    std::optional<std::string> e;
    if (k == "name") {
      has_name = true;
      // The name is validated only if it was read as a string; otherwise the type fault stands.
      if (!(e = r.Text(node, full, d.name)) && !ValidName(d.name)) {
        e = r.Fault(node.source(),
                    "drive.name \"" + d.name + "\": use 1 to 64 letters, digits, '-' and '_'");
      }
    } else if (k == "address") {
      has_address = true;
      if (!(e = r.Text(node, full, d.address)) && !ValidIpv4(d.address)) {
        e = r.Fault(node.source(), "drive.address \"" + d.address + "\" is not an IPv4 address");
      }
    } else if (k == "max_jog_velocity") {
      double v = 0;
      if (!(e = r.Number(node, full, v))) {
        if (v <= 0) e = r.Fault(node.source(), "drive.max_jog_velocity must be above 0");
        d.max_jog_velocity = v;
      }
    } else if (k == "position_min" || k == "position_max") {
      int64_t v = 0;
      // The bounds make the cast to int32_t below lossless.
      if (!(e = r.Integer(node, full, INT32_MIN, INT32_MAX, v))) {
        (k == "position_min" ? d.position_min : d.position_max) = static_cast<int32_t>(v);
        if (k == "position_min") min_at = node.source();
      }
    } else {
      e = r.Fault(key.source(), "unknown key \"" + full + "\"");
    }
    if (e) return e;
  }
  if (!has_name) return r.Fault(table.source(), "drive: name is missing");
  if (!has_address) return r.Fault(table.source(), "drive \"" + d.name + "\": address is missing");
  // Equal limits are refused as well. With only one limit set there is nothing to compare, and the
  // drive is bounded on that side alone.
  if (d.position_min && d.position_max && *d.position_min >= *d.position_max) {
    return r.Fault(min_at.value_or(table.source()),
                   "drive \"" + d.name + "\": position_min must be below position_max");
  }
  return std::nullopt;
}

// Returns either a Config with an empty message or no Config with a fault.
ConfigResult Parse(const toml::table& root, const std::string& path) {
  Reader r(path);
  Config config;
  config.path = path;
  for (const auto& [key, node] : root) {
    std::string k(key.str());
    std::optional<std::string> e;
    if (k == "server") {
      if (!node.is_table()) return {std::nullopt, r.Fault(node.source(), "server must be a table")};
      e = ParseServer(r, *node.as_table(), config.server);
    } else if (k == "drive") {
      const toml::array* list = node.as_array();
      // Requiring an array made only of tables is what lets the loop dereference as_table without
      // a check.
      if (!list || !list->is_array_of_tables()) {
        return {std::nullopt,
                r.Fault(node.source(), "drive must be an array of tables ([[drive]])")};
      }
      // Names and addresses must each be unique across drives. The insert reports false in second
      // when the text is already in the set.
      std::set<std::string> names;
      std::set<std::string> addresses;
      for (const toml::node& item : *list) {
        DriveConfig d;
        if ((e = ParseDrive(r, *item.as_table(), d))) break;
        if (!names.insert(d.name).second) {
          e = r.Fault(item.source(), "drive name \"" + d.name + "\" is used twice");
          break;
        }
        if (!addresses.insert(d.address).second) {
          e = r.Fault(item.source(), "drive address \"" + d.address + "\" is used twice");
          break;
        }
        config.drives.push_back(std::move(d));
      }
      if (!e && config.drives.size() > kMaxDrives) {
        e = r.Fault(node.source(), "at most " + std::to_string(kMaxDrives) + " drives");
      }
    } else if (k == "mqtt") {
      if (!node.is_table()) return {std::nullopt, r.Fault(node.source(), "mqtt must be a table")};
      // Created before the section is parsed, so an mqtt table with no keys still leaves the
      // optional filled.
      config.mqtt.emplace();
      std::string fault;
      if (!ParseMqttSection(*node.as_table(), path, *config.mqtt, fault)) e = fault;
    } else {
      e = r.Fault(key.source(), "unknown section or key \"" + k + "\"");
    }
    if (e) return {std::nullopt, *e};
  }
  if (config.drives.empty()) {
    return {std::nullopt, path + ":1: no drives: add a [[drive]] table with name and address"};
  }
  return {std::move(config), ""};
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  in_addr a{};
  if (inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

// The TOML library throws or returns its errors depending on TOML_EXCEPTIONS. Both branches turn a
// syntax error into the same kind of fault, so callers need not catch parse errors.
ConfigResult ParseConfig(const std::string& text, const std::string& path) {
#if TOML_EXCEPTIONS
  try {
    return Parse(toml::parse(text, path), path);
  } catch (const toml::parse_error& error) {
    return {std::nullopt, ConfigFault(path, error.source(), std::string(error.description()))};
  }
#else
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return {std::nullopt, ConfigFault(path, error.source(), std::string(error.description()))};
  }
  return Parse(parsed.table(), path);
#endif
}

ConfigResult LoadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, path + ":0: cannot read the file"};
  std::ostringstream text;
  text << in.rdbuf();
  return ParseConfig(text.str(), path);
}

}  // namespace nolvikd
