#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace bench {
namespace {

namespace fs = std::filesystem;
constexpr int kReadyWaitMs = 10000;
constexpr int kExitWaitMs = 5000;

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

std::string Configuration(const ServerSetup& s) {
  std::ostringstream out;
  out << "[server]\nlisten = \"" << s.host << ":" << s.port << "\"\ntoken_file = \"" << s.dir
      << "/token\"\npoll_hz = " << s.poll_hz
      << "\nsignals = [\"position\", \"velocity\", \"status\", \"alarm\"]\n";
  for (size_t k = 0; k < s.drive_addresses.size(); ++k) {
    out << "\n[[drive]]\nname = \"d" << k + 1 << "\"\naddress = \"" << s.drive_addresses[k]
        << "\"\n";
  }
  out << s.extra;
  return out.str();
}

}  // namespace

std::string BuiltServer() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  fs::path server = self.parent_path().parent_path() / "server" / "nolvikd";
  return fs::exists(server, ec) ? server.string() : "";
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat(pid > 0 ? "/proc/" + std::to_string(pid) + "/stat" : "/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: the fields follow the last ')'.
  size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ServerProcess::ServerProcess(const ServerSetup& setup) {
  const std::string config = setup.dir + "/nolvikd.toml";
  {
    std::ofstream out(config);
    out << Configuration(setup);
    if (!out) {
      error_ = "cannot write " + config;
      return;
    }
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
    }
    ::execl(setup.program.c_str(), setup.program.c_str(), "--config", config.c_str(), nullptr);
    ::_exit(127);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyWaitMs);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "nolvikd ended at start (status " + std::to_string(status) + ")";
      return;
    }
    if (Accepts(setup.host, setup.port)) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "nolvikd did not accept connections";
}

ServerProcess::~ServerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
  while (std::chrono::steady_clock::now() < until) {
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
