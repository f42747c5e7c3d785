/*
 * Turns the [mqtt] table into an MqttConfig and stops at the first mistake with a message that
 * names the file and line. ParseMqttSection checks each key by itself, then the rules that join
 * several keys, because these need the whole table read. ParseBrokerUrl and CheckTopicId return an
 * empty string for accepted input and otherwise the end of a sentence, which the caller puts after
 * the key's name. The configuration holds only the path of the password; ReadPasswordFile fetches
 * the text in a separate call.
 */
#include "core/mqtt_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace nolvikd {
namespace {

// Gives a prefix such as "server.toml:12: ", ready for the reason to follow.
std::string Where(const std::string& file, const toml::node& node) {
  return file + ":" + std::to_string(node.source().begin.line) + ": ";
}

// The result is false in every case, so a caller can report and leave in one return statement or
// chain it after ||.
bool Fail(std::string& error, const std::string& where, const std::string& reason) {
  error = where + reason;
  return false;
}

bool TakeString(const toml::node& node, std::string& out) {
  const auto* text = node.as_string();
  if (text == nullptr) return false;
  out = text->get();
  return true;
}

// TOML keeps integers and floats apart; taking both lets publish_hz = 10 mean the same as 10.0.
bool TakeNumber(const toml::node& node, double& out) {
  if (const auto* i = node.as_integer()) {
    out = static_cast<double>(i->get());
    return true;
  }
  if (const auto* f = node.as_floating_point()) {
    out = f->get();
    return true;
  }
  return false;
}

// Compares text only and looks up no name. An IPv6 host is expected without its brackets, as
// ParseBrokerUrl() stores it.
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

// A well-formed UTF-8 sequence, overlong forms and surrogates refused.
bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by sequence length, so the first two entries are fillers. The bytes C0 AF decode to
    // 0x2F, which is below 0x80 and therefore an overlong form; C3 A9 gives 0xE9 and passes.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string ParseBrokerUrl(std::string_view url, BrokerAddress& out) {
  out = BrokerAddress{};
  std::string_view rest;
  if (url.substr(0, 7) == "mqtt://") {
    rest = url.substr(7);
  } else if (url.substr(0, 8) == "mqtts://") {
    out.tls = true;
    out.port = 8883;
    rest = url.substr(8);
  } else {
    return "must start with mqtt:// or mqtts://";
  }
  // Just one closing slash is forgiven; a second one stays in the host or the port and is refused
  // there.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host = rest;
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) return "has an unclosed '['";
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return "has text after the host";
  } else {
    const size_t colon = rest.rfind(':');
    // Without a colon the position is npos, and substr(0, npos) keeps everything as the host.
    // After either branch, rest is empty or starts with ':', which the port code below relies on.
    host = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (host.empty()) return "names no host";
  if (host.find_first_of("/?#@ ") != std::string_view::npos) return "has a path, user or space";
  if (!rest.empty()) {
    const std::string_view digits = rest.substr(1);
    // At most five digits reach std::stoi(), so it cannot throw or overflow; 99999 still gets
    // through and is left to the range check.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
      return "has a bad port";
    }
    const int port = std::stoi(std::string(digits));
    if (port < 1 || port > 65535) return "has a port outside 1..65535";
    out.port = port;
  }
  out.host = std::string(host);
  return "";
}

// '+' and '#' are MQTT's wildcards and '/' separates topic levels, so an id with one of them would
// change the shape of the topic it is put in.
std::string CheckTopicId(std::string_view id) {
  if (id.empty()) return "must not be empty";
  if (id.find_first_of("+/#") != std::string_view::npos) return "must not contain '+', '/' or '#'";
  if (!IsUtf8(id)) return "must be UTF-8";
  for (const char c : id) {
    // Where char is signed, a byte such as 0xC3 is negative and would look like a control
    // character without the cast.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return "must not contain control characters";
  }
  return "";
}

bool ParseMqttSection(const toml::table& section, const std::string& file, MqttConfig& out,
                      std::string& error) {
  // Old contents are dropped first, and the section's mere presence switches MQTT on. After a
  // failure, out may be partly filled.
  out = MqttConfig{};
  out.enabled = true;
  const std::string section_where = Where(file, section);
  for (const auto& [key, node] : section) {
    const std::string name(key.str());
    const std::string where = Where(file, node);
    const auto string_key = [&](std::string& target) {
      // When the value is no string, Fail() sets the error and supplies the false, so callers only
      // have to return.
      return TakeString(node, target) || Fail(error, where, name + " must be a string");
    };
    if (name == "broker") {
      if (!string_key(out.broker)) return false;
      BrokerAddress address;
      const std::string reason = ParseBrokerUrl(out.broker, address);
      if (!reason.empty()) return Fail(error, where, "broker " + reason);
    } else if (name == "group_id" || name == "edge_node_id" || name == "primary_host_id") {
      std::string& target = name == "group_id"       ? out.group_id
                            : name == "edge_node_id" ? out.edge_node_id
                                                     : out.primary_host_id;
      if (!string_key(target)) return false;
      // An empty primary_host_id is allowed and skips the topic check, which would refuse it; the
      // two other ids must have text.
      if (name == "primary_host_id" && target.empty()) continue;
      const std::string reason = CheckTopicId(target);
      if (!reason.empty()) return Fail(error, where, name + " " + reason);
    } else if (name == "username" || name == "password_file" || name == "ca_file" ||
               name == "cert_file" || name == "key_file" || name == "store_dir") {
      std::string& target = name == "username"        ? out.username
                            : name == "password_file" ? out.password_file
                            : name == "ca_file"       ? out.ca_file
                            : name == "cert_file"     ? out.cert_file
                            : name == "key_file"      ? out.key_file
                                                      : out.store_dir;
      if (!string_key(target)) return false;
      if (name == "store_dir" && target.empty()) {
        return Fail(error, where, "store_dir must not be empty");
      }
    } else if (name == "publish_hz") {
      // Written as a negated range so that NaN, which TOML can express, is refused: its
      // comparisons are all false.
      if (!TakeNumber(node, out.publish_hz) || !(out.publish_hz >= 0.1 && out.publish_hz <= 1000)) {
        return Fail(error, where, "publish_hz must be a number from 0.1 to 1000");
      }
    } else if (name == "store_max_mb") {
      if (!TakeNumber(node, out.store_max_mb) ||
          !(out.store_max_mb >= 1 && out.store_max_mb <= 65536)) {
        return Fail(error, where, "store_max_mb must be a number from 1 to 65536");
      }
    } else if (name == "commands") {
      const auto* flag = node.as_boolean();
      if (flag == nullptr) return Fail(error, where, "commands must be true or false");
      out.commands = flag->get();
    } else if (name == "deadband") {
      const auto* table = node.as_table();
      if (table == nullptr)
        return Fail(error, where, "deadband must be a table of signal = number");
      for (const auto& [signal, band] : *table) {
        double value = 0;
        // The upper limit keeps infinity out, and the negated comparison NaN. Zero is a valid
        // band.
        if (!TakeNumber(band, value) || !(value >= 0) || value > 1e300) {
          return Fail(error, Where(file, band),
                      "deadband." + std::string(signal.str()) + " must be a number >= 0");
        }
        out.deadband[std::string(signal.str())] = value;
      }
    } else {
      return Fail(error, where, "unknown key mqtt." + name);
    }
  }
  // Only presence is tested here, since the loop has already refused empty or malformed values of
  // these three.
  for (const char* required : {"broker", "group_id", "edge_node_id"}) {
    if (!section.contains(required)) {
      return Fail(error, section_where, std::string("[mqtt] needs ") + required);
    }
  }
  BrokerAddress address;
  // The result needs no check: the key is present and the same text passed this parser in the
  // loop.
  ParseBrokerUrl(out.broker, address);
  if (!address.tls && !(out.ca_file.empty() && out.cert_file.empty() && out.key_file.empty())) {
    return Fail(error, section_where, "ca_file, cert_file and key_file need an mqtts:// broker");
  }
  // True when exactly one of the two is set; both or neither is fine.
  if (out.cert_file.empty() != out.key_file.empty()) {
    return Fail(error, section_where, "cert_file and key_file go together");
  }
  if (!out.password_file.empty() && out.username.empty()) {
    return Fail(error, section_where, "password_file needs a username");
  }
  // Commands move drives: only over a broker no one else can reach, or an authenticated
  // and encrypted one.
  if (out.commands && !IsLoopbackHost(address.host) && !(address.tls && !out.username.empty())) {
    return Fail(error, section_where,
                "commands = true needs a loopback broker, or mqtts:// with a username");
  }
  return true;
}

// The error must be empty on entry, because the last line returns the text only if it still is.
// O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
std::string ReadPasswordFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return "";
  }
  struct stat info {};
  std::string text;
  // Asks about the open descriptor rather than the path, so the checks hold for the very file that
  // is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = path + ": not a regular file";
  } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = path + ": group or others may read it; chmod 600";
  } else {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) {
      text.append(buffer, static_cast<size_t>(got));
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Line ends at the close of the file are already gone, so a file of nothing but newlines
    // counts as empty. Spaces are kept as part of the password.
    if (text.empty()) error = path + ": empty";
  }
  ::close(fd);
  return error.empty() ? text : "";
}

}  // namespace nolvikd
