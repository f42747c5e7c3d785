/*
 * Runs a server as a child process and measures it from outside. The ServerProcess constructor
 * writes the configuration, binds a notify socket, spawns the program and waits in WaitUntilReady;
 * the destructor ends and reaps the child. They share pid_, which is positive only while there is
 * a child to signal or reap. A failed start is reported through ok() and error(). CPU time comes
 * from /proc, and counters come from an HTTP request to the listen address.
 */
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/spawn_tied.h"

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kReadyWaitMs = 10000;
constexpr int kExitWaitMs = 5000;

// A datagram socket at `path` for the server's READY=1; -1 when it cannot be made.
int NotifySocket(const std::string& path) {
  sockaddr_un address{};
  // sun_path must also hold the closing zero byte, so a path of exactly its size is already too
  // long.
  if (path.size() >= sizeof address.sun_path) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  // bind creates the socket file and fails when the path exists, hence the unlink just before it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Keeps only the final line of the file, with ": " in front so that it can be appended to an
// error. A missing or empty file gives an empty string.
std::string LastLines(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last.empty() ? "" : ": " + last;
}

}  // namespace

// Only tries the connection: it is closed at once and nothing is sent.
bool Accepts(const std::string& host, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string DriveName(const ServerSetup& setup, size_t k) {
  return setup.drive_prefix + std::to_string(k + 1);
}

std::string ServerConfiguration(const ServerSetup& s) {
  std::ostringstream out;
  out << "[server]\nlisten = \"" << s.host << ":" << s.port << "\"\ntoken_file = \"" << s.dir
      << "/token\"\npoll_hz = " << s.poll_hz
      << "\nsignals = [\"position\", \"velocity\", \"status\", \"alarm\"]\n";
  for (size_t k = 0; k < s.drive_addresses.size(); ++k) {
    out << "\n[[drive]]\nname = \"" << DriveName(s, k) << "\"\naddress = \"" << s.drive_addresses[k]
        << "\"\n";
  }
  if (s.mqtt) {
    out << "\n[mqtt]\nbroker = \"" << s.mqtt->broker << "\"\ngroup_id = \"" << s.mqtt->group_id
        << "\"\nedge_node_id = \"" << s.mqtt->edge_node_id
        << "\"\npublish_hz = " << s.mqtt->publish_hz
        << "\ndeadband = { position = 0, velocity = 0 }\nstore_dir = \"" << s.dir << "/spool\"\n";
  }
  // Comes last, so in TOML any keys in it before its first table header belong to the table
  // written just above.
  out << s.extra;
  return out.str();
}

std::string BuiltServer() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  // Goes up two levels from the executable: build/x/bench/b leads to build/x/server/nolvikd.
  fs::path server = self.parent_path().parent_path() / "server" / "nolvikd";
  return fs::exists(server, ec) ? server.string() : "";
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : "/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  // Skips the parenthesis and the space after it, so the first field read is number 3, the state.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Counts fields as proc(5) does, from 1: utime is 14 and stime is 15, both in clock ticks. At
  // 100 ticks a second, 250 and 50 make 3 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ServerProcess::ServerProcess(const ServerSetup& setup) : host_(setup.host), port_(setup.port) {
  std::error_code ec;
  fs::create_directories(setup.dir, ec);
  const std::string config = setup.dir + "/nolvikd.toml";
  {
    // The inner scope closes the stream, so the whole file is on its way to disk before the server
    // is started to read it.
    std::ofstream out(config);
    out << ServerConfiguration(setup);
    if (!out) {
      error_ = "cannot write " + config;
      return;
    }
  }
  const std::string notify_path = setup.dir + "/notify";
  // Bound before the server is spawned, so that an early READY=1 waits in the socket and is not
  // lost.
  const int notify_fd = NotifySocket(notify_path);
  if (notify_fd < 0) {
    error_ = "cannot make the notify socket " + notify_path;
    return;
  }
  std::vector<std::string> env{"NOTIFY_SOCKET=" + notify_path};
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited NOTIFY_SOCKET, as when the benchmark itself runs under systemd, is left out, so
    // the server finds only the one set above.
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
  }
  const std::string log = setup.dir + "/nolvikd.log";
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Emptied at each start, so the line that LastLines adds to an error is from this run.
  const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (null_fd >= 0 && log_fd >= 0) {
    pid_ = nvtest::SpawnTied({setup.program, "--config", config}, {null_fd, null_fd, log_fd}, env);
  }
  if (null_fd >= 0) ::close(null_fd);
  if (log_fd >= 0) ::close(log_fd);
  if (pid_ <= 0) {
    // Brings every failed spawn to the one value that the destructor takes as no child.
    pid_ = -1;
    error_ = "cannot start " + setup.program;
  } else if (!WaitUntilReady(notify_fd)) {
    error_ += LastLines(log);
  }
  ::close(notify_fd);
  ::unlink(notify_path.c_str());
}

// Each turn looks for the child's end first and then waits up to 20 ms for a message, so a server
// that dies at start is reported soon and not after the full 10 s.
bool ServerProcess::WaitUntilReady(int notify_fd) {
  const auto until = Clock::now() + std::chrono::milliseconds(kReadyWaitMs);
  while (Clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has reaped the child, so its number may be given to another process; clearing it
      // keeps the destructor from signalling that one.
      pid_ = -1;
      error_ = "nolvikd ended at start (status " + std::to_string(status) + ")";
      return false;
    }
    pollfd p{notify_fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char text[512];
    // One byte is held back for the terminator written below.
    const ssize_t n = ::recv(notify_fd, text, sizeof text - 1, 0);
    if (n <= 0) continue;
    text[n] = '\0';
    // One datagram holds newline-separated assignments.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // Other assignments in the datagram are passed over; the loop then waits for the next one.
      if (line == "READY=1") return ready_ = true;
    }
  }
  // The process still runs here and pid_ is kept, so the destructor stops it.
  error_ = "nolvikd was not ready within " + std::to_string(kReadyWaitMs / 1000) + " s";
  return false;
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto until = Clock::now() + std::chrono::milliseconds(kExitWaitMs);
  while (Clock::now() < until) {
    // Asks every 10 ms for up to 5 s, and returns as soon as the child is reaped. After that it is
    // killed, and the last waitpid blocks until it is gone.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

double ServerProcess::CpuSeconds() const {
  return ProcessCpuSeconds(pid_);
}

}  // namespace bench

namespace bench {

double ServerProcess::MetricTotal(const std::string& family) const {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
  std::string text;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buffer[8192];
      // Reads until the server closes, which the Connection: close header asks for. The 2 s limit
      // holds for each recv, not for the whole reply.
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, n);
    }
  }
  ::close(fd);
  // Also catches a failed connection or send, since text is then empty.
  if (text.rfind("HTTP/1.1 200", 0) != 0) return -1;
  double total = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The brace makes the name match whole: longer names with the same start, and comment lines,
    // are skipped.
    if (line.rfind(family + "{", 0) != 0) continue;
    const size_t space = line.rfind(' ');
    // The value follows the last space, so lines ending in "} 3" and "} 4" add up to 7. A family
    // without lines gives 0, not -1.
    if (space != std::string::npos) total += std::strtod(line.c_str() + space + 1, nullptr);
  }
  return total;
}

}  // namespace bench
