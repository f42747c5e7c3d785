#include "drives/port_list.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "drives/decimal32.h"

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

void CreateConfiguration(ConfigKey& holder, CIni& ini) {
  // Without a store the path could not be found again, so a file written there would
  // never be read; and without a current directory there is no default. Either way
  // nothing is saved.
  const std::string dir = holder.Create() ? CurrentDirectory() : std::string();
  if (dir.empty()) {
    ini.SetPath(nullptr);
    return;
  }
  const std::string path = (dir == "/" ? dir : dir + "/") + kDefaultIniName;
  ini.SetPath(path.c_str());
  holder.WriteValue(kIniPathValue, path);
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

void OpenConfiguration(ConfigKey& holder, CIni& ini, PortMap& map, uint16_t& highest,
                       uint16_t next_port) {
  holder.Close();
  if (!holder.Open()) {
    CreateConfiguration(holder, ini);
    return;
  }
  const std::string path = holder.ReadValue(kIniPathValue).value_or(std::string());
  ini.SetPath(path.c_str());
  for (const auto& [key, value] : ini.ReadAllUnsigned(next_port)) {
    const auto port = static_cast<uint16_t>(value & 0xFFFFu);
    const auto address = static_cast<uint32_t>(ParseSigned32(key));
    map.emplace(address, port);
    if (port > highest) highest = port;
  }
}

bool SavePortMap(CIni& ini, const PortMap& map) {
  std::vector<CIni::UnsignedEntry> entries;
  entries.reserve(map.size());
  for (const auto& [address, port] : map) {
    entries.push_back({std::to_string(static_cast<int32_t>(address)), port});
  }
  if (entries.empty()) return true;
  return ini.WriteUnsignedMany(entries) != 0;
}

}  // namespace nolvik
