#include "store/port_list.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/decimal32.h"
#include "store/port_list_lock.h"

namespace nolvik {
namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(512);
  // Bounded: a path longer than a megabyte is not a directory we want to write into.
  while (buffer.size() <= (1u << 20)) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return {};
}

void CreateConfiguration(ConfigKey& holder, PortListFile& file) {
  // Without a store the path could not be found again, so a file written there would
  // never be read; and without a current directory there is no default. Either way
  // nothing is saved.
  const std::string dir = holder.Create() ? CurrentDirectory() : std::string();
  if (dir.empty()) {
    file.SetPath(nullptr);
    return;
  }
  const std::string path = (dir == "/" ? dir : dir + "/") + kDefaultIniName;
  file.SetPath(path.c_str());
  holder.WriteValue(kIniPathValue, path);
}

// Points `file` at the INI file; true when the port list is to be read from it (not for a
// key created just now).
bool PointAtIniFile(ConfigKey& holder, PortListFile& file) {
  holder.Close();
  if (!holder.Open()) {
    CreateConfiguration(holder, file);
    return false;
  }
  const std::string path = holder.ReadValue(kIniPathValue).value_or(std::string());
  file.SetPath(path.c_str());
  return true;
}

void LoadPortList(const PortListFile& file, PortMap& map, uint16_t& highest, uint16_t next_port) {
  for (const auto& [key, value] : file.ReadAllUnsigned(next_port)) {
    const auto port = static_cast<uint16_t>(value & 0xFFFFu);
    const auto address = static_cast<uint32_t>(ParseSigned32(key));
    map.emplace(address, port);
    if (port > highest) highest = port;
  }
}

}  // namespace

uint32_t AddressValue(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0xFFFFFFFFu;
  in_addr addr{};
  if (::inet_pton(AF_INET, text, &addr) != 1) return 0xFFFFFFFFu;
  uint32_t value = 0;
  std::memcpy(&value, &addr.s_addr, sizeof value);
  return value;
}

void OpenConfiguration(ConfigKey& holder, PortListFile& file, PortMap& map, uint16_t& highest,
                       uint16_t next_port) {
  if (PointAtIniFile(holder, file)) LoadPortList(file, map, highest, next_port);
}

bool SavePortMap(PortListFile& file, const PortMap& map) {
  std::vector<PortListFile::UnsignedEntry> entries;
  entries.reserve(map.size());
  for (const auto& [address, port] : map) {
    entries.push_back({std::to_string(static_cast<int32_t>(address)), port});
  }
  if (entries.empty()) return true;
  return file.WriteUnsignedMany(entries) != 0;
}

namespace {

// The port above the highest one. Past 65535 the count would wrap to port 0 and the
// privileged ports, so the lowest port from `first` up that no entry uses is taken instead.
uint16_t NewPort(const PortMap& map, uint16_t& highest, uint16_t first) {
  if (highest < 65535) return ++highest;
  std::vector<bool> used(65536, false);
  for (const auto& entry : map) used[entry.second] = true;
  for (uint32_t port = first; port <= 65535; ++port)
    if (!used[port]) return static_cast<uint16_t>(port);
  return 0;  // every port is listed: let the system pick one
}

}  // namespace

std::vector<uint16_t> AssignPorts(ConfigKey& holder, PortListFile& file,
                                  const std::vector<std::string>& drives, uint16_t next_port) {
  const bool listed = PointAtIniFile(holder, file);
  const PortListLock lock(file.Path().value_or(std::string()), kPortListLockWait);
  PortMap map;
  auto highest = static_cast<uint16_t>(next_port - 1);
  if (listed) LoadPortList(file, map, highest, next_port);
  std::vector<uint16_t> ports;
  ports.reserve(drives.size());
  for (const std::string& drive : drives) {
    const auto [at, added] = map.emplace(AddressValue(drive.c_str()), 0);
    if (added) at->second = NewPort(map, highest, next_port);
    ports.push_back(at->second);
  }
  if (lock.MayWrite()) SavePortMap(file, map);
  return ports;
}

}  // namespace nolvik
