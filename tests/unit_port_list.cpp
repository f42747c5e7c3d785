// The port-list step of a UDP Open on damaged, huge, locked and unwritable files: ports
// are still handed out, nothing crashes, and a good file is never replaced by a damaged
// one. No socket is opened here, so any port number may appear.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "store/config_store.h"
#include "store/port_list.h"
#include "store/port_list_file.h"
#include "store/port_list_lock.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nolvik::AddressValue;

namespace {

using nvtest::Slurp;
using nvtest::Spit;

std::string Key(const char* address) {
  return std::to_string(static_cast<int32_t>(AddressValue(address)));
}

const char kListed[] = "127.0.17.2";  // in every good file, with port 22900
const char kNew[] = "127.0.17.3";     // in none
const std::vector<std::string> kDrives = {kListed, kNew};

class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    root_ = dir_.path();
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ini_path_ = root_ / "Nolvik Lib.ini";
    PointStoreAt(ini_path_);
  }

  void PointStoreAt(const fs::path& ini) {
    nolvik::ConfigKey key;
    ASSERT_TRUE(key.Create());
    ASSERT_TRUE(key.WriteValue("INIFilePath", ini.string()));
  }

  std::vector<uint16_t> Assign(const std::vector<std::string>& drives = kDrives) {
    return nolvik::AssignPorts(holder_, ini_, drives, 7777);
  }

  // Names in the INI file's directory other than the file and its lock.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) {
      const std::string name = e.path().filename().string();
      if (name != "config" && name != "Nolvik Lib.ini" && name != "Nolvik Lib.ini.lock")
        names.push_back(name);
    }
    return names;
  }

  nvtest::TempDir dir_{"nolvik-unit-portlist"};
  fs::path root_;
  fs::path ini_path_;
  nolvik::ConfigKey holder_;
  nolvik::PortListFile ini_;
};

// Every line of `before` is in `after`, in the same order: an edit added lines or values
// but lost nothing.
bool KeepsEveryLine(const std::string& before, const std::string& after) {
  size_t from = 0;
  size_t pos = 0;
  while (from < before.size()) {
    const size_t nl = before.find('\n', from);
    const size_t len = nl == std::string::npos ? before.size() - from : nl + 1 - from;
    pos = after.find(before.substr(from, len), pos);
    if (pos == std::string::npos) return false;
    pos += len;
    from += len;
  }
  return true;
}

std::string Garbage(size_t size) {
  std::string g;
  for (size_t i = 0; i < size; ++i) g += static_cast<char>((i * 131 + 7) & 0xFF);
  return g;
}

const std::string kGood = "[PortList]\n" + Key(kListed) + "=22900\n";
const std::string kNewLine = Key(kNew) + "=22901\n";

TEST_F(PortListTest, DamagedFilesKeepTheirBytesAndOpenStillGetsPorts) {
  enum class Outcome {
    kEdited,     // every old line stays, the new drive's line is added
    kUntouched,  // byte for byte as it was
  };
  struct Case {
    const char* name;
    std::string content;
    std::vector<uint16_t> ports;
    Outcome outcome;
  };
  const std::string padding = "[Padding]\n" + std::string(nolvik::kMaxPortListFileSize, 'x') + "\n";
  // One byte beyond the bound once the new drive's line is added.
  const std::string near_limit =
      kGood + "[Padding]\n" +
      std::string(nolvik::kMaxPortListFileSize + 1 - kNewLine.size() - kGood.size() - 11, 'x') +
      "\n";
  const Case cases[] = {
      {"truncated in a value",
       kGood + Key("127.0.17.9") + "=229",
       {22900, 22901},
       Outcome::kEdited},
      {"truncated in a key", kGood + "-12", {22900, 22901}, Outcome::kEdited},
      {"binary garbage around the list",
       Garbage(4096) + "\n" + kGood + Garbage(512),
       {22900, 22901},
       Outcome::kEdited},
      {"zero bytes and lone CRs",
       std::string("\0\0\r\r", 4) + "\n" + kGood + "\r1\0=2\n",
       {22900, 22901},
       Outcome::kEdited},
      {"huge: above the size bound", kGood + padding, {7777, 7778}, Outcome::kUntouched},
      {"would grow above the size bound", near_limit, {22900, 22901}, Outcome::kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spit(ini_path_, c.content);
    EXPECT_EQ(Assign(), c.ports);
    const std::string after = Slurp(ini_path_);
    if (c.outcome == Outcome::kUntouched) {
      EXPECT_TRUE(after == c.content);
    } else {
      EXPECT_TRUE(KeepsEveryLine(c.content, after));
      // And the next Open reads back what this one chose.
      EXPECT_EQ(Assign(), c.ports);
    }
    EXPECT_TRUE(Leftovers().empty());
  }
}

TEST_F(PortListTest, PathsThatAreNoFileGivePortsAndStayAsTheyAre) {
  const fs::path fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dir = root_ / "dir";
  fs::create_directory(dir);
  const fs::path under_file = root_ / "plain" / "Nolvik Lib.ini";  // its parent is a file
  Spit(root_ / "plain", kGood);
  for (const fs::path& path : {fifo, dir, under_file}) {
    SCOPED_TRACE(path.string());
    PointStoreAt(path);
    EXPECT_EQ(Assign(), (std::vector<uint16_t>{7777, 7778}));
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(Slurp(root_ / "plain"), kGood);
}

// The write of the new file fails (the file size limit binds root too): the good file
// stays byte for byte and no temporary file is left.
TEST_F(PortListTest, FailedWriteKeepsTheGoodFile) {
  std::string big = kGood;
  for (int i = 0; i < 40; ++i) big += "; comment line " + std::to_string(i) + "\n";
  Spit(ini_path_, big);
  std::vector<uint16_t> ports;
  {
    nvtest::FileSizeLimit limit(256);
    ASSERT_TRUE(limit.set());
    ports = Assign();
  }

  EXPECT_EQ(ports, (std::vector<uint16_t>{22900, 22901}));
  EXPECT_EQ(Slurp(ini_path_), big);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(PortListTest, ReadOnlyFileOrDirectoryKeepsTheGoodFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Spit(ini_path_, kGood);
  for (const fs::path& path : {ini_path_, root_}) {
    SCOPED_TRACE(path.string());
    ASSERT_EQ(::chmod(path.c_str(), 0555), 0);
    EXPECT_EQ(Assign(), (std::vector<uint16_t>{22900, 22901}));
    ::chmod(path.c_str(), path == root_ ? 0755 : 0644);
    EXPECT_EQ(Slurp(ini_path_), kGood);
    EXPECT_TRUE(Leftovers().empty());
  }
}

// Another holder keeps the lock: the ports still come from the file as read, after a
// bounded wait, and the file is not written; once the lock is free the list is saved.
TEST_F(PortListTest, HeldLockDelaysButNeverHangsAndBlocksTheWrite) {
  Spit(ini_path_, kGood);
  const std::string lock_path = nolvik::PortListLockPath(ini_path_.string());
  ASSERT_EQ(lock_path, ini_path_.string() + ".lock");
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  const auto start = std::chrono::steady_clock::now();
  const auto ports = Assign();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ports, (std::vector<uint16_t>{22900, 22901}));
  EXPECT_GE(waited, nolvik::kPortListLockWait);
  EXPECT_LT(waited, nolvik::kPortListLockWait * 3);
  EXPECT_EQ(Slurp(ini_path_), kGood);

  ::close(fd);
  EXPECT_EQ(Assign(), (std::vector<uint16_t>{22900, 22901}));
  EXPECT_EQ(Slurp(ini_path_), kGood + kNewLine);
}

// Where no lock can be had the list is still saved, as it always was.
TEST_F(PortListTest, UnusableLockFileStillSaves) {
  const std::string lock_path = ini_path_.string() + ".lock";
  const std::function<void()> plant[] = {
      [&] { fs::create_directory(lock_path); },
      [&] { fs::create_symlink(root_ / "elsewhere", lock_path); },
  };
  for (const auto& make : plant) {
    std::error_code ec;
    fs::remove_all(lock_path, ec);
    make();
    Spit(ini_path_, kGood);
    EXPECT_EQ(Assign(), (std::vector<uint16_t>{22900, 22901}));
    EXPECT_EQ(Slurp(ini_path_), kGood + kNewLine);
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere"));  // the planted link was not followed
}

}  // namespace

// A list that already holds port 65535 must not make new drives count on into port 0 and
// the privileged ports: they get the lowest free ports from 7777 up.
TEST_F(PortListTest, NewPortsDoNotWrapPast65535) {
  Spit(ini_path_, "[PortList]\n" + Key(kListed) + "=65535\n" + Key("127.0.17.9") + "=7777\n");
  const auto ports = Assign({kListed, kNew, "127.0.17.4"});
  EXPECT_EQ(ports, (std::vector<uint16_t>{65535, 7778, 7779}));
  nolvik::ConfigKey holder;
  nolvik::PortListFile ini;
  EXPECT_EQ(nolvik::AssignPorts(holder, ini, {kNew}, 7777), std::vector<uint16_t>{7778});
}
