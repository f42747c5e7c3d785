// The stored port list: which local UDP port each drive address was bound to, kept from
// one UDP Open to the next. Failures are silent: the list then reads as empty.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/config_store.h"
#include "store/port_list_file.h"

namespace nolvik {

// Address value (see AddressValue) to local UDP port.
using PortMap = std::map<uint32_t, uint16_t>;

inline constexpr const char* kIniPathValue = "INIFilePath";
inline constexpr const char* kDefaultIniName = "Nolvik Lib.ini";

// The IPv4 address in network byte order, as its bytes lie in memory read as a native
// number; 0xFFFFFFFF for a null, empty or malformed text.
uint32_t AddressValue(const char* text);

// Opens the configuration key into `holder` and points `file` at the INI file. When the
// key has to be created, the file is "Nolvik Lib.ini" in the current directory and the
// map stays empty; otherwise every "PortList" entry is added to `map` (first entry per
// address wins) and `highest` is raised to the highest port listed.
void OpenConfiguration(ConfigKey& holder, PortListFile& file, PortMap& map, uint16_t& highest,
                       uint16_t next_port);

// Writes every entry of the map into "PortList" with one rewrite of the file; other
// entries of the file stay. False when the file could not be written.
bool SavePortMap(PortListFile& file, const PortMap& map);

// The port-list step of a UDP Open: opens the configuration, gives each drive, in node
// order, its listed port or the next one above the highest listed, and saves the list.
// The read, the choice and the save run under the port-list lock, so that Opens in
// other processes neither lose entries nor hand out the same new port. When another
// holder keeps the lock past its wait, the ports are still chosen from the list as read
// but nothing is saved. Returns one port per drive. The caller keeps other threads away
// from `holder` and `file` meanwhile.
std::vector<uint16_t> AssignPorts(ConfigKey& holder, PortListFile& file,
                                  const std::vector<std::string>& drives, uint16_t next_port);

}  // namespace nolvik
