#include "sparkplug_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/child.h"
#include "support/test_env.h"

namespace nvtest {
namespace {

bool Accepts(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return ok;
}

void Terminate(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  pid = -1;
}

}  // namespace

Broker::Broker(std::string address, int port, std::string extra)
    : address_(std::move(address)), port_(port), extra_(std::move(extra)) {
  conf_ = TestDir() + "/mosquitto-" + address_ + "-" + std::to_string(port_) + ".conf";
}

std::string Broker::url() const {
  return std::string(extra_.empty() ? "mqtt://" : "mqtts://") + address_ + ":" +
         std::to_string(port_);
}

bool Broker::Start() {
  // Another program on this address and port would take this test's messages.
  if (Accepts(address_, port_)) {
    std::fprintf(stderr, "%s:%d is already taken\n", address_.c_str(), port_);
    return false;
  }
  {
    std::ofstream conf(conf_);
    // Run as root, mosquitto would switch to its own user, which cannot read the test's files.
    const passwd* user = ::getpwuid(::geteuid());
    if (user != nullptr) conf << "user " << user->pw_name << "\n";
    conf << "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n"
         << "per_listener_settings false\nallow_anonymous true\n"
         << "listener " << port_ << " " << address_ << "\n"
         << extra_;
  }
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_ = SpawnTied({"/usr/sbin/mosquitto", "-c", conf_}, {-1, null, -1});
  ::close(null);
  if (pid_ < 0) return false;
  for (int i = 0; i < 500; ++i) {
    if (Accepts(address_, port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void Broker::Stop() {
  Terminate(pid_);
}

bool SparkplugPeer::Start(const std::string& url, const std::vector<std::string>& extra) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
  std::vector<std::string> args = {
      "node", std::string(NOLVIK_SOURCE_DIR) + "/tests/peers/sparkplug_peer.js", url};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = SpawnTied(args, {in[0], out[1], -1});
  ::close(in[0]);
  ::close(out[1]);
  to_peer_ = in[1];
  reader_ = std::thread([this, fd = out[0]] { Read(fd); });
  return pid_ > 0 &&
         !Next([](const Json& l) { return l.contains("ready"); }, std::chrono::seconds(10))
              .is_null();
}

void SparkplugPeer::Read(int fd) {
  std::string buffer;
  char chunk[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
    buffer.append(chunk, static_cast<size_t>(got));
    size_t end = 0;
    while ((end = buffer.find('\n')) != std::string::npos) {
      auto line = Json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (line.is_discarded()) continue;
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
      arrived_.notify_all();
    }
  }
  ::close(fd);
}

void SparkplugPeer::Stop() {
  if (to_peer_ >= 0) ::close(to_peer_);
  to_peer_ = -1;
  Terminate(pid_);
  if (reader_.joinable()) reader_.join();
}

void SparkplugPeer::Send(const Json& request) {
  const std::string text = request.dump() + "\n";
  [[maybe_unused]] const ssize_t n = ::write(to_peer_, text.data(), text.size());
}

SparkplugPeer::Json SparkplugPeer::Next(const std::function<bool(const Json&)>& match,
                                        std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    while (!lines_.empty()) {
      Json line = std::move(lines_.front());
      lines_.pop_front();
      if (match(line)) return line;
    }
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && lines_.empty()) {
      return Json();
    }
  }
}

std::vector<SparkplugPeer::Json> SparkplugPeer::Drain() {
  std::lock_guard lock(mutex_);
  std::vector<Json> out(lines_.begin(), lines_.end());
  lines_.clear();
  return out;
}

bool SparkplugPeer::Is(const Json& line, const std::string& topic_suffix) {
  const auto topic = line.value("topic", std::string());
  return topic.size() >= topic_suffix.size() &&
         topic.compare(topic.size() - topic_suffix.size(), topic_suffix.size(), topic_suffix) == 0;
}

std::function<bool(const nlohmann::json&)> Topic(const std::string& suffix) {
  return [suffix](const nlohmann::json& line) { return SparkplugPeer::Is(line, suffix); };
}

const nlohmann::json* MetricNamed(const nlohmann::json& payload, const std::string& name) {
  for (const auto& m : payload["metrics"]) {
    if (m.value("name", "") == name) return &m;
  }
  return nullptr;
}

}  // namespace nvtest
