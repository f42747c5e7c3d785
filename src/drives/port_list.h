/*
 * Defines the address-to-port map and functions that leave their arguments untouched; AddressValue
 * gives 0xFFFFFFFF for any text, null included.
 */
#pragma once
#include <cstdint>
#include <map>

#include "drives/config_store.h"
#include "drives/ini.h"
namespace nolvik {
using PortMap = std::map<uint32_t, uint16_t>;
inline void OpenConfiguration(ConfigKey&, CIni&, PortMap&, uint16_t&, uint16_t) {}
inline void SavePortMap(CIni&, const PortMap&) {}
inline uint32_t AddressValue(const char* text) {
  (void)text;
  return 0xFFFFFFFFu;
}
}  // namespace nolvik
