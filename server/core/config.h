// The server's configuration: one TOML file with [server], [[drive]] and [mqtt].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/mqtt_config.h"

namespace nolvikd {

struct DriveConfig {
  std::string name;  // unique; letters, digits, '-', '_'
  std::string address;
  std::optional<double> max_jog_velocity;  // in WriteJogSpeed's units
  std::optional<int32_t> position_min;     // soft limits for moves, in counts
  std::optional<int32_t> position_max;
};

struct ServerConfig {
  std::string listen_host = "127.0.0.1";
  uint16_t listen_port = 8077;
  std::string token_file = "/var/lib/nolvikd/token";  // "": no token, nothing may write
  int poll_hz = 50;
  bool tcp = false;
  int timeout_ms = 30;
  int retries = 1;
  int silent_after = 2;
  std::vector<std::string> signals = {"position", "velocity", "status", "alarm"};
  std::vector<std::string> allowed_hosts;  // Host names accepted beside the loopback ones
  std::string tls_cert;
  std::string tls_key;
  bool behind_proxy = false;
};

struct Config {
  std::string path;
  ServerConfig server;
  std::vector<DriveConfig> drives;
  std::optional<MqttConfig> mqtt;  // absent: no MQTT
};

struct ConfigResult {
  std::optional<Config> config;
  std::string error;  // "FILE:LINE: reason" when config is empty
};

// Reads and checks the file; every fault is reported with its line.
ConfigResult LoadConfig(const std::string& path);
// The same for a text (tests), named `path` in messages.
ConfigResult ParseConfig(const std::string& text, const std::string& path);

// True for a loopback listen address: 127.0.0.0/8, ::1 or "localhost".
bool IsLoopbackHost(const std::string& host);

}  // namespace nolvikd
