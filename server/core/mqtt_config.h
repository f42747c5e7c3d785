// The [mqtt] section of nolvikd's configuration: the Sparkplug B edge node's broker, ids,
// reporting and store. Absent section: no MQTT.
#pragma once

#include <toml++/toml.h>

#include <map>
#include <string>
#include <string_view>

namespace nolvikd {

struct BrokerAddress {
  bool tls = false;  // mqtts://
  std::string host;
  int port = 1883;
};

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (1883 and 8883 by default); "" on success,
// else the reason.
std::string ParseBrokerUrl(std::string_view url, BrokerAddress& out);

// "" when id may stand in a Sparkplug topic (non-empty UTF-8 without '+', '/', '#' or
// control characters), else the reason.
std::string CheckTopicId(std::string_view id);

struct MqttConfig {
  bool enabled = false;
  std::string broker;  // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
  std::string group_id;
  std::string edge_node_id;
  std::string primary_host_id;  // "": publish without waiting for a host
  std::string username;
  std::string password_file;  // the password itself is read at start, never stored here
  double publish_hz = 10;     // at most, per metric
  std::map<std::string, double> deadband;  // per signal name; absent or 0: every change
  bool commands = false;
  std::string store_dir = "/var/lib/nolvikd/spool";
  double store_max_mb = 64;
};

// Reads the [mqtt] table of file into out. On a bad key or value, returns false with
// error as "FILE:LINE: reason".
bool ParseMqttSection(const toml::table& section, const std::string& file, MqttConfig& out,
                      std::string& error);

// Reads the password from path: refused ("" returned, error set) when group or others may
// read the file. A trailing newline is not part of the password.
std::string ReadPasswordFile(const std::string& path, std::string& error);

}  // namespace nolvikd
