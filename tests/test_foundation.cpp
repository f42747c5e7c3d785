// Settings, the last-error record, the drive list, loading and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "nolvik.h"
#include "support/files.h"
#include "support/fixture.h"
#include "support/loopback.h"
#include "support/run.h"
#include "support/test_env.h"

namespace {

using nvtest::LastError;

TEST(Settings, DefaultsAndLimits) {
  nvtest::SettingsGuard settings;
  EXPECT_EQ(GetExecuteTimeOut(), 30);
  EXPECT_EQ(GetExecuteRetryTimes(), 1);

  SetExecuteTimeOut(-5);  // stored unchanged
  EXPECT_EQ(GetExecuteTimeOut(), -5);

  struct Case {
    uint8_t set;
    uint8_t expect;
  } cases[] = {{10, 10}, {0, 10}, {11, 10}, {255, 10}, {1, 1}, {3, 3}};
  for (auto c : cases) {
    SetExecuteRetryTimes(c.set);
    EXPECT_EQ(GetExecuteRetryTimes(), c.expect) << int(c.set);
  }
}

TEST(LastErrorRecord, StartsEmptyAndNullIsIgnored) {
  // The first test of the program to look: nothing has failed since load.
  auto e = LastError();
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.command, "");
  EXPECT_EQ(e.description, "");
  GetLastErrorInfo(nullptr);  // no crash, nothing allocated
}

TEST(LastErrorRecord, BlocksAre255BytesAndLongTextsAreCut) {
  // A command of 300 characters to an invalid node lands in the record's command text.
  std::string longCommand(300, 'A');
  char* reply = nullptr;
  EXPECT_EQ(ExecuteVexlCommand(0, longCommand.c_str(), &reply), 0);
  DeleteString(reply);
  NolvikErrorInfo info{};
  GetLastErrorInfo(&info);
  ASSERT_NE(info.command, nullptr);
  ASSERT_NE(info.description, nullptr);
  EXPECT_EQ(info.code, 101);
  EXPECT_EQ(std::string(info.command), std::string(254, 'A'));
  EXPECT_STREQ(info.description, "Port is not open.");
  // The whole block is ours to read: 255 bytes, terminated within.
  EXPECT_EQ(info.command[254], '\0');
  EXPECT_EQ(info.description[254], '\0');
  free(info.command);              // blocks come from malloc: free() releases them
  DeleteString(info.description);  // and so does DeleteString
}

TEST(LastErrorRecord, SuccessKeepsTheEarlierFailure) {
  ClearAllAxes();
  EXPECT_EQ(IsOpenByNodeID(0), 0);
  EXPECT_EQ(AddAxis("10.1.2.3"), 1);  // a success
  auto e = LastError();
  EXPECT_EQ(e.code, 113);
  EXPECT_EQ(e.command, "");
  EXPECT_EQ(e.description, "Invalid Node ID.");
  ClearAllAxes();
}

class DriveList : public ::testing::Test {
 protected:
  void SetUp() override { ClearAllAxes(); }
  void TearDown() override { ClearAllAxes(); }
  static std::string List(uint16_t* count_out = nullptr) {
    uint16_t count = 0xFFFF;
    char* text = nullptr;
    GetIPAddressListString(&count, &text);
    if (count_out) *count_out = count;
    return nvtest::TakeText(text);
  }
};

TEST_F(DriveList, AddCountAndList) {
  uint16_t count = 0;
  EXPECT_EQ(List(&count), "");
  EXPECT_EQ(count, 0);

  EXPECT_EQ(AddAxis("192.168.1.10"), 1);
  EXPECT_EQ(AddAxis("192.168.1.11"), 1);
  EXPECT_EQ(AddAxis("192.168.1.10"), 0);
  auto e = LastError();
  EXPECT_EQ(e.code, 115);
  EXPECT_EQ(e.description, "Axis [{0}] already exists.");
  EXPECT_EQ(GetAxesCount(), 2);
  EXPECT_EQ(List(&count), "192.168.1.10|192.168.1.11");
  EXPECT_EQ(count, 2);
}

TEST_F(DriveList, EntriesAreNotValidatedAndCaseMatters) {
  EXPECT_EQ(AddAxis(""), 1);
  EXPECT_EQ(AddAxis("abc"), 1);
  EXPECT_EQ(AddAxis("ABC"), 1);
  EXPECT_EQ(GetAxesCount(), 3);
  EXPECT_EQ(List(), "|abc|ABC");
}

TEST_F(DriveList, NullPointersAreRefusedCleanly) {
  EXPECT_EQ(AddAxis(nullptr), 0);
  EXPECT_EQ(GetAxesCount(), 0);
  uint16_t count = 7;
  char* text = nullptr;
  GetIPAddressListString(nullptr, &text);
  EXPECT_EQ(text, nullptr);
  GetIPAddressListString(&count, nullptr);
  EXPECT_EQ(count, 7);
}

TEST_F(DriveList, NodeCheckOnAListNeverOpened) {
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(ClearAllAxes(), 1);  // also on an empty list
  ASSERT_EQ(AddAxis(nvtest::Address(200).c_str()), 1);
  EXPECT_EQ(IsOpen(), 0);
  for (uint16_t node : {uint16_t{0}, uint16_t{2}}) {
    AddAxis(nvtest::Address(200).c_str());  // a duplicate: the record now holds 115
    EXPECT_EQ(IsOpenByNodeID(node), 0);
    auto e = LastError();
    EXPECT_EQ(e.code, 113) << node;
    EXPECT_EQ(e.command, "");
    EXPECT_EQ(e.description, "Invalid Node ID.");
  }
  // A valid node of a library never opened answers 0 and leaves the record alone.
  AddAxis(nvtest::Address(200).c_str());
  EXPECT_EQ(IsOpenByNodeID(1), 0);
  EXPECT_EQ(LastError().code, 115);
}

// Adding a drive costs the same however long the list is (the bound is generous for the
// sanitizer builds; a copy of the list per call takes half a minute here). Past 65535
// entries the counts keep their low 16 bits.
TEST_F(DriveList, ManyAdditionsStayFastAndKeepTheirResults) {
  constexpr int kCount = 65537;
  auto address = [](int i) {
    return "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
           std::to_string(i & 255);
  };
  auto start = nvtest::Clock::now();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(AddAxis(address(i).c_str()), 1) << i;
  EXPECT_EQ(AddAxis(address(0).c_str()), 0);
  EXPECT_EQ(LastError().code, 115);
  EXPECT_EQ(AddAxis(address(kCount - 1).c_str()), 0);
  EXPECT_EQ(AddAxis("10.1.0.1 "), 1);
  EXPECT_LT(nvtest::Since(start), nvtest::Ms(10000));
  EXPECT_EQ(GetAxesCount(), (kCount + 1) & 0xFFFF);
  uint16_t count = 0;
  EXPECT_EQ(List(&count), address(0) + "|" + address(1));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(IsOpen(), 0);
  EXPECT_EQ(IsOpenByNodeID(65535), 0);

  // Cleared, the same addresses are new again.
  EXPECT_EQ(ClearAllAxes(), 1);
  EXPECT_EQ(AddAxis(address(0).c_str()), 1);
  EXPECT_EQ(GetAxesCount(), 1);
}

TEST(Open, EmptyDriveListIsRefused) {
  ClearAllAxes();
  EXPECT_EQ(Open(0), 0);
  auto e = LastError();
  EXPECT_EQ(e.code, 100);
  EXPECT_EQ(e.description,
            "There are no drives in the drive list. Please call AddAxis to add some axes.");
  EXPECT_EQ(Close(), 1);
  EXPECT_EQ(Close(), 1);
}

TEST(Open, AddAxisWhileEveryDriveIsConnected) {
  nvtest::Drives drives(nvtest::Prefix(), 1, nvtest::Mode::kUdp, nvtest::Port());
  EXPECT_EQ(IsOpen(), 1);
  EXPECT_EQ(AddAxis(nvtest::Address(9).c_str()), 0);
  auto e = LastError();
  EXPECT_EQ(e.code, 114);
  EXPECT_EQ(e.description, "Cannot add axis [{0}] when connection is open.");
}

// A configuration that cannot be used never stops a UDP Open: the drives still connect,
// with ports from the default range, and nothing crashes.
TEST(Open, UnusableConfigurationStillOpens) {
  namespace fs = std::filesystem;
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  const fs::path dir = fs::path(nvtest::TestDir()) / "unusable";
  fs::create_directories(dir);
  const std::string garbage("\x00\xff[PortList\n=7\n\x01\x02=\r\r\n", 19);
  nvtest::Spit(dir / "garbage.ini", garbage);
  nvtest::Spit(dir / "a-file", "not a directory");

  auto store_pointing_at = [&](const fs::path& home, const fs::path& ini) {
    fs::create_directories(home / "Kelvara" / "Nolvik Library" / "Config");
    nvtest::Spit(home / "Kelvara" / "Nolvik Library" / "Config" / "INIFilePath", ini.string());
    return home.string();
  };
  struct Case {
    const char* name;
    std::string config_home;
  } cases[] = {
      {"corrupt INI file", store_pointing_at(dir / "home1", dir / "garbage.ini")},
      {"INIFilePath names a directory", store_pointing_at(dir / "home2", dir)},
      {"configuration directory is a file", (dir / "a-file").string()},
  };
  nolvik::sim::Drive drive(nvtest::Address(60));
  ASSERT_TRUE(drive.Start());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("XDG_CONFIG_HOME", c.config_home.c_str(), 1);
    ClearAllAxes();
    ASSERT_EQ(AddAxis(nvtest::Address(60).c_str()), 1);
    EXPECT_EQ(Open(0), 1) << LastError().description;
    char* reply = nullptr;
    EXPECT_EQ(ExecuteVexlCommand(1, "AC", &reply), 1);
    DeleteString(reply);
    Close();
  }
  ClearAllAxes();
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  // The garbage was kept: a port list may be added, the bytes before it stay.
  EXPECT_EQ(nvtest::Slurp(dir / "garbage.ini").compare(0, garbage.size(), garbage), 0);
}

// The names declared with NOLVIK_API inside the header's extensions group.
static std::set<std::string> HeaderExtensions() {
  std::ifstream header(NOLVIK_SOURCE_DIR "/include/nolvik.h");
  std::string line;
  bool inside = false;
  std::set<std::string> names;
  while (std::getline(header, line)) {
    if (line.find("@defgroup extensions") != std::string::npos) inside = true;
    if (!inside) continue;
    if (line.find("@}") != std::string::npos) break;
    auto api = line.find("NOLVIK_API ");
    auto paren = line.find('(');
    if (api == std::string::npos || paren == std::string::npos) continue;
    auto begin = line.find_last_of(" *", paren - 1) + 1;
    names.insert(line.substr(begin, paren - begin));
  }
  return names;
}

// The exported names are the interface's 409 plus the extensions, and nothing else.
TEST(Exports, InterfaceNamesPlusExtensions) {
  std::set<std::string> allowed, interface_names, extensions;
  {
    std::ifstream map(NOLVIK_SOURCE_DIR "/src/nolvik.map");
    std::string line;
    while (std::getline(map, line)) {
      auto first = line.find_first_not_of(' ');
      if (first == std::string::npos || line.back() != ';') continue;
      std::string name = line.substr(first, line.size() - first - 1);
      if (name == "*" || name == "}" || name.find(':') != std::string::npos) continue;
      allowed.insert(name);
      (name.rfind("Nolvik", 0) == 0 ? extensions : interface_names).insert(name);
    }
  }
  ASSERT_EQ(interface_names.size(), 409u);
  EXPECT_EQ(extensions, HeaderExtensions()) << "the map's extensions and the header's group differ";
  std::string cmd = "nm -D --defined-only '" NOLVIK_LIBRARY_PATH "'";
  FILE* nm = popen(cmd.c_str(), "r");
  ASSERT_NE(nm, nullptr);
  char buf[512];
  std::set<std::string> defined;
  while (fgets(buf, sizeof buf, nm)) {
    char kind = 0;
    char name[400] = {};
    if (sscanf(buf, "%*s %c %399s", &kind, name) != 2) continue;
    defined.insert(name);
    EXPECT_TRUE(allowed.count(name)) << "unexpected export: " << name;
  }
  EXPECT_EQ(pclose(nm), 0);
  for (const auto& name : allowed) EXPECT_TRUE(defined.count(name)) << "not exported: " << name;
}

// Unloading really unloads: a fresh copy loaded again starts from the defaults, also
// after its kit threads ran.
TEST(LoadUnload, EverySettingIsBackAtItsDefaultAfterReload) {
  namespace fs = std::filesystem;
  fs::path copy = fs::path(nvtest::TestDir()) / "libnolvik-copy.so";
  fs::copy_file(NOLVIK_LIBRARY_PATH, copy, fs::copy_options::overwrite_existing);

  nolvik::sim::Drive drive(nvtest::Address(50));
  ASSERT_TRUE(drive.Start());
  nvtest::SeedPorts({nvtest::Address(50)}, nvtest::Port(50));

  for (int round = 0; round < 2; ++round) {
    void* lib = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto sym = [&](const char* name) {
      void* p = dlsym(lib, name);
      EXPECT_NE(p, nullptr) << name;
      return p;
    };
    auto get_timeout = reinterpret_cast<int32_t (*)()>(sym("GetExecuteTimeOut"));
    auto set_timeout = reinterpret_cast<void (*)(int32_t)>(sym("SetExecuteTimeOut"));
    auto get_retries = reinterpret_cast<uint8_t (*)()>(sym("GetExecuteRetryTimes"));
    auto set_retries = reinterpret_cast<void (*)(uint8_t)>(sym("SetExecuteRetryTimes"));
    auto count = reinterpret_cast<int32_t (*)()>(sym("GetAxesCount"));
    auto add = reinterpret_cast<int32_t (*)(const char*)>(sym("AddAxis"));
    auto open = reinterpret_cast<int32_t (*)(int32_t)>(sym("Open"));
    auto info = reinterpret_cast<void (*)(NolvikErrorInfo*)>(sym("GetLastErrorInfo"));

    EXPECT_EQ(get_timeout(), 30) << "round " << round;
    EXPECT_EQ(get_retries(), 1);
    EXPECT_EQ(count(), 0);
    NolvikErrorInfo e{};
    info(&e);
    EXPECT_EQ(e.code, 0);
    free(e.command);
    free(e.description);

    set_timeout(99);
    set_retries(7);
    EXPECT_EQ(add(nvtest::Address(50).c_str()), 1);
    EXPECT_EQ(open(0), 1);  // starts the kit's threads; unloading must stop them
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
  }
}

}  // namespace
