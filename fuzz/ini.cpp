// The INI reader and the port-list load: the input is the text of the INI file.
//
// In memory, an edit must set the values it writes and keep every other entry's value.
// Through the file, the port list as a UDP Open loads it must come back unchanged after
// it was saved, and the ports an Open assigns must keep the listed ones and be saved.
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/decimal32.h"
#include "input.h"
#include "store/config_store.h"
#include "store/ini_text.h"
#include "store/port_list.h"
#include "store/port_list_file.h"

namespace {

using nvfuzz::Fail;

constexpr std::string_view kSection = "PortList";

std::string g_dir;
std::string g_ini_path;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The value of the key's first entry in the section, as the port list reads it.
std::optional<std::string> ValueOf(std::string_view text, std::string_view key) {
  for (const auto& [k, v] : nolvik::ini::SectionEntries(text, kSection)) {
    if (SameNoCase(k, key)) return v;
  }
  return std::nullopt;
}

// Keys as the port list writes them: an address value in "%d".
std::vector<nolvik::ini::Assignment> Edits(const std::vector<std::string>& keys, uint8_t seed) {
  std::vector<nolvik::ini::Assignment> edits;
  if (!keys.empty()) {
    int32_t address = nolvik::ParseSigned32(keys[seed % keys.size()]);
    edits.push_back({std::to_string(address), std::to_string(7777 + seed)});
  }
  // Each key once: with two edits of one key only the later one would show.
  if (edits.empty() || edits.front().key != "167880896") edits.push_back({"167880896", "7800"});
  return edits;
}

void CheckEdit(std::string_view text, uint8_t seed) {
  namespace ini = nolvik::ini;
  std::vector<std::string> keys;
  for (const std::string& line : ini::SectionLines(text, kSection)) {
    if (auto key = ini::KeyOfLine(line)) keys.emplace_back(*key);
  }
  const auto edits = Edits(keys, seed);
  const std::string edited = ini::Assign(text, kSection, edits);
  for (const auto& e : edits) {
    if (ValueOf(edited, e.key) != e.value) Fail("written value not read back");
  }
  for (const std::string& key : keys) {
    bool written = false;
    for (const auto& e : edits) written = written || SameNoCase(e.key, key);
    if (written) continue;
    if (ValueOf(edited, key) != ValueOf(text, key)) Fail("edit changed another entry");
  }
  if (ini::Assign(edited, kSection, edits) != edited)
    Fail("second identical edit changed the text");
}

// The port-list step of a UDP Open: a listed drive keeps its port, and every port handed
// out is in the list afterwards.
void CheckAssignment(nolvik::ConfigKey& key, nolvik::PortListFile& ini,
                     const nolvik::PortMap& listed) {
  const std::vector<std::string> drives = {"127.0.141.10", "127.0.0.1", "not an address"};
  const std::vector<uint16_t> ports = nolvik::AssignPorts(key, ini, drives, 7777);
  if (ports.size() != drives.size()) Fail("not one port per drive");
  nolvik::PortMap after;
  uint16_t highest = 0;
  nolvik::OpenConfiguration(key, ini, after, highest, 7777);
  for (size_t i = 0; i < drives.size(); ++i) {
    const uint32_t address = nolvik::AddressValue(drives[i].c_str());
    const auto it = listed.find(address);
    if (it != listed.end() && ports[i] != it->second) Fail("listed drive given another port");
    const auto saved = after.find(address);
    if (saved == after.end() || saved->second != ports[i]) Fail("assigned port not saved");
  }
}

void CheckPortList(std::string_view text) {
  {
    std::ofstream out(g_ini_path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  nolvik::ConfigKey key;
  nolvik::PortListFile ini;
  nolvik::PortMap map;
  uint16_t highest = 0;
  nolvik::OpenConfiguration(key, ini, map, highest, 7777);
  if (ini.Path() != g_ini_path) Fail("INI path not taken from the store");
  if (!nolvik::SavePortMap(ini, map)) Fail("port list not saved");

  nolvik::PortMap again;
  uint16_t highest_again = 0;
  nolvik::OpenConfiguration(key, ini, again, highest_again, 7777);
  if (again != map) Fail("saved port list reads back differently");
  // Saving may overwrite a losing duplicate of an address, never raise the highest port
  // or lose one that a drive holds.
  if (highest_again > highest) Fail("saving raised the highest port");
  for (const auto& [address, port] : map) {
    if (port > highest_again) Fail("highest port below a listed drive's port");
  }
  CheckAssignment(key, ini, map);
}

// TMPDIR when set, else tmpfs where there is one: every input rewrites the file.
std::string TempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir && *tmpdir) return tmpdir;
  if (std::filesystem::exists("/dev/shm")) return "/dev/shm";
  return "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A private store and INI file.
  std::string base = TempBase();
  g_dir = base + "/nolvik-fuzz-ini-XXXXXX";
  if (::mkdtemp(g_dir.data()) == nullptr) return 1;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
  });
  ::setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
  g_ini_path = g_dir + "/Nolvik Lib.ini";
  nolvik::ConfigKey key;
  if (!key.Create() || !key.WriteValue(nolvik::kIniPathValue, g_ini_path)) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nvfuzz::Input in(data, size);
  uint8_t seed = in.Byte();
  std::string_view text = in.Rest();
  CheckEdit(text, seed);
  CheckPortList(text);
  return 0;
}
