// nolvikd: serves the drives of one configuration file over HTTP and WebSocket.
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config.h"
#include "core/core.h"
#include "core/stop_drives.h"
#include "core/token.h"
#include "http/files.h"
#include "http/server.h"
#include "mqtt/core_bridge.h"

namespace {

constexpr const char* kDefaultConfig = "/etc/nolvik/nolvikd.toml";

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: nolvikd [--config FILE]     serve the drives of FILE (default %s)\n"
               "       nolvikd --check-config FILE check FILE and exit\n"
               "       nolvikd --stop-all [--config FILE]  stop every drive of FILE and exit\n"
               "       nolvikd --version\n",
               kDefaultConfig);
}

}  // namespace

// Exits with 0 on success, 1 when something fails to load, start or stop, and 2 on bad usage. The
// order is configuration, token, signal mask, core, HTTP, MQTT, then waiting for a signal.
int main(int argc, char** argv) {
  std::string config_path = kDefaultConfig;
  bool check_only = false;
  bool stop_all = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A file option in last place has no argument, fails this test and ends in the usage error.
    // The last file given wins, and check mode sticks: "--check-config a --config b" checks b.
    if ((arg == "--config" || arg == "--check-config") && i + 1 < argc) {
      check_only = check_only || arg == "--check-config";
      config_path = argv[++i];
    } else if (arg == "--stop-all") {
      stop_all = true;
    } else if (arg == "--version") {
      std::printf("nolvikd %s\n", NOLVIK_VERSION);
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  nolvikd::ConfigResult loaded = nolvikd::LoadConfig(config_path);
  if (!loaded.config) {
    std::fprintf(stderr, "%s\n", loaded.error.c_str());
    return 1;
  }
  // Comes before the token and the core, so a check creates no token file and starts nothing. It
  // also wins over --stop-all.
  if (check_only) {
    std::printf("%s: ok (%zu drives)\n", config_path.c_str(), loaded.config->drives.size());
    return 0;
  }
  // Needs neither the token nor a running Core, only the configuration.
  if (stop_all) {
    auto failures = nolvikd::StopEveryDrive(*loaded.config);
    for (const auto& f : failures) std::fprintf(stderr, "nolvikd: stop failed: %s\n", f.c_str());
    return failures.empty() ? 0 : 1;
  }
  std::string token;
  const std::string& token_file = loaded.config->server.token_file;
  if (!token_file.empty()) {
    nolvikd::TokenResult t = nolvikd::LoadOrCreateToken(token_file);
    if (!t.ok) {
      std::fprintf(stderr, "nolvikd: %s\n", t.error.c_str());
      return 1;
    }
    token = t.token;
  }
  // SIGTERM and SIGINT are taken by sigwait below, on this thread only.
  sigset_t signals;
  // Blocked before the core and the servers start, because new threads inherit the mask. A thread
  // without it could receive SIGTERM and end the process before the orderly stop below.
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  nolvikd::Core core(*loaded.config);
  std::string error;
  if (!core.Start(&error)) {
    std::fprintf(stderr, "nolvikd: %s\n", error.c_str());
    return 1;
  }
  nolvikd::web::HttpServer http(core, token, nolvikd::web::FindWebRoot(NOLVIKD_WEB_INSTALLED));
  if (!http.Start(&error)) {
    std::fprintf(stderr, "nolvikd: %s\n", error.c_str());
    // The core is already running, so it has to be shut down on this way out.
    core.Shutdown();
    return 1;
  }
  // The Sparkplug B edge node, when the configuration has an [mqtt] section.
  std::unique_ptr<nolvikd::mqtt::CoreBridge> mqtt;
  if (loaded.config->mqtt && loaded.config->mqtt->enabled) {
    const nolvikd::MqttConfig& m = *loaded.config->mqtt;
    std::string password;
    if (!m.password_file.empty()) password = nolvikd::ReadPasswordFile(m.password_file, error);
    // From here error is the failure flag for both the password file and the bridge; if set, HTTP
    // and then the core are taken down.
    if (error.empty()) {
      mqtt = std::make_unique<nolvikd::mqtt::CoreBridge>(
          core, m, password, [](const std::string& line) {
            std::fprintf(stderr, "nolvikd: mqtt: %s\n", line.c_str());
          });
      if (!mqtt->Start(error)) mqtt.reset();
    }
    if (!error.empty()) {
      std::fprintf(stderr, "nolvikd: %s\n", error.c_str());
      http.Stop();
      core.Shutdown();
      return 1;
    }
  }
  const auto& s = loaded.config->server;
  std::printf("nolvikd: listening on %s://%s:%u with %zu drives\n",
              s.tls_cert.empty() ? "http" : "https", s.listen_host.c_str(), s.listen_port,
              loaded.config->drives.size());
  // Into a pipe or file stdout is block-buffered, and the line would otherwise stay unseen during
  // the long wait.
  std::fflush(stdout);
  // Sent only once everything has started, so systemd holds back units ordered after this one;
  // without a notify socket it does nothing.
  sd_notify(0, "READY=1");
  int received = 0;
  sigwait(&signals, &received);
  sd_notify(0, "STOPPING=1");
  // The bridge goes first, as its Stop still unsubscribes from the core.
  if (mqtt) mqtt->Stop();
  core.Shutdown();
  http.Stop();
  return 0;
}
