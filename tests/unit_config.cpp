// The configuration store: the port-list file's INI handling, the per-user store and the port list.
// Every test works in a fresh temporary directory that is also XDG_CONFIG_HOME.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "store/config_store.h"
#include "store/port_list.h"
#include "store/port_list_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using nolvik::AddressValue;
using nolvik::ConfigKey;
using nolvik::PortListFile;
using nolvik::PortMap;

namespace {

using nvtest::Slurp;
using nvtest::Spit;

// Directory iteration has no fixed order, so the names are sorted to compare equal to a written
// list.
std::vector<std::string> DirEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One entry written with one rewrite of the file, as the port list writes them all.
int WriteOne(PortListFile& file, const char* key, uint32_t value) {
  // The span only views this local entry, which lives until the call returns.
  const PortListFile::UnsignedEntry entry{key, value};
  return file.WriteUnsignedMany(std::span(&entry, 1));
}

// The value the file gives the key, as the port list reads it.
std::optional<uint32_t> ReadOne(const PortListFile& file, const std::string& key,
                                uint32_t fallback) {
  // The first match is returned. No value at all means the key is absent, while a key that is
  // there with an empty value gives the fallback.
  for (const auto& [k, v] : file.ReadAllUnsigned(fallback)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

class ConfigTest : public ::testing::Test {
 protected:
  // Neither the configuration directory nor the INI file is made here, so tests can watch both
  // being created. The environment variable is set before any test opens a key, which keeps the
  // user's real store out of reach.
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    root_ = dir_.path();
    config_home_ = root_ / "config";
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    ini_path_ = root_ / "ports.ini";
    ini_.SetPath(ini_path_.c_str());
  }

  fs::path KeyDir() const { return config_home_ / "Kelvara" / "Nolvik Library" / "Config"; }

  // Declared first, so it is made before the paths that build on it and is destroyed last.
  nvtest::TempDir dir_{"nolvik-unit-config"};
  fs::path root_;
  fs::path config_home_;
  fs::path ini_path_;
  PortListFile ini_;
};

// Runs the body with the temporary directory as the current directory.
class CurrentDirectory {
 public:
  // The old directory is saved before the change. The current directory belongs to the whole
  // process, so relative paths elsewhere follow it too while this object lives.
  explicit CurrentDirectory(const fs::path& dir) : old_(fs::current_path()) {
    fs::current_path(dir);
  }
  // Runs on early returns as well, so a failed assertion does not leave later tests in a directory
  // about to be removed.
  ~CurrentDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

const char kListing[] =
    "; ports of the line\n"
    "[Other]\n"
    "100=1\n"
    "[portlist]\n"
    "  300 = 1 \n"
    "noequals\n"
    "=7\n"
    " =8\n"
    "; 555=1\n"
    "\n"
    "200=2\n"
    "\t100\t=3\r\n"
    "300=9\n"
    "[Next]\n"
    "400=4\n"
    "[PortList]\n"
    "500=5\n";

TEST_F(ConfigTest, EntriesFollowFileOrderSkipAndTrim) {
  Spit(ini_path_, kListing);
  // The second [PortList] is not merged: the first section of the name is the one read.
  // Keys are trimmed, and a repeated key takes the value of its first entry.
  using Entries = std::vector<std::pair<std::string, uint32_t>>;
  // The section matches although the file writes it in lower case, and lines without a key or an
  // equals sign are skipped. A repeated key keeps its place in the list, but not its own value:
  // the second 300 says 9 in the file and is given as 1.
  EXPECT_EQ(ini_.ReadAllUnsigned(0), (Entries{{"300", 1}, {"200", 2}, {"100", 3}, {"300", 1}}));
}

TEST_F(ConfigTest, ValuesParseLikeStrtoul) {
  struct Case {
    const char* value;
    uint32_t expected;
  };
  // A minus sign wraps in 32 bits: -4294967295 becomes 4294967296 - 4294967295 = 1. Too large a
  // number is cut to 4294967295 first, and the sign then changes nothing.
  const Case cases[] = {
      {"7000", 7000},
      {"abc", 0},  // no digits
      {"", 4242},  // empty value: the default
      {"   ", 4242},
      {"  42xyz", 42},
      {"+7", 7},
      {"-1", 4294967295u},
      {"-4294967295", 1},
      {"4294967295", 4294967295u},
      {"99999999999", 4294967295u},   // saturates
      {"-99999999999", 4294967295u},  // saturates before the sign applies
      // Only the first 64 bytes count.
      {"0000000000000000000000000000000000000000000000000000000000000000"
       "5",
       0},
      {"000000000000000000000000000000000000000000000000000000000000005", 5},
  };
  std::string text = "[PortList]\n";
  // Each case gets a key of its own, k0, k1 and so on, so one file holds them all and no repeated
  // key hides a value.
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
  }
  Spit(ini_path_, text);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i);
    // 4242 differs from every parsed result, so seeing it proves that the fallback was used. "abc"
    // must give 0 instead, since a value is there, only without digits.
    EXPECT_EQ(ReadOne(ini_, key, 4242), cases[i].expected) << cases[i].value;
  }
}

TEST_F(ConfigTest, WriteKeepsEverythingElseByteForByte) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // Each case replaces key 5 and then adds key 7. In the first, "  5 = 1 " becomes "  5 =9": the
  // text up to the equals sign stays and everything behind it is replaced. The later "5=3" is
  // untouched, because only the first entry of a key is read. The new key goes behind the last
  // entry, ahead of the blank line that ends the section.
  const Case cases[] = {
      {"replace in place and append at end of section",
       "; head comment\n"
       "[Other]\n"
       "5=keep\n"
       "\n"
       "[PORTLIST]\n"
       "; inner comment\n"
       "  5 = 1 \n"
       "6=2\n"
       "5=3\n"
       "\n"
       "[Tail]\n"
       "x = y\n",
       "; head comment\n"
       "[Other]\n"
       "5=keep\n"
       "\n"
       "[PORTLIST]\n"
       "; inner comment\n"
       "  5 =9\n"
       "6=2\n"
       "5=3\n"
       "7=10\n"
       "\n"
       "[Tail]\n"
       "x = y\n"},
      {"CRLF file gets CRLF lines", "[PortList]\r\n5=1\r\n[B]\r\nb=1\r\n",
       "[PortList]\r\n5=9\r\n7=10\r\n[B]\r\nb=1\r\n"},
      {"no newline at the end", "[PortList]\n5=1", "[PortList]\n5=9\n7=10\n"},
      {"section missing", "[A]\na=1", "[A]\na=1\n[PortList]\n5=9\n7=10\n"},
      {"empty file", "", "[PortList]\n5=9\n7=10\n"},
  };
  for (const Case& c : cases) {
    Spit(ini_path_, c.before);
    EXPECT_NE(WriteOne(ini_, "5", 9), 0) << c.name;
    EXPECT_NE(WriteOne(ini_, "7", 10), 0) << c.name;
    EXPECT_EQ(Slurp(ini_path_), c.after) << c.name;
  }
}

TEST_F(ConfigTest, WriteCreatesTheFileAndLeavesNoTemporary) {
  ASSERT_FALSE(fs::exists(ini_path_));
  // Key 1 comes twice in one batch. Its last value wins but takes the first one's place, so the
  // file holds 1=7779 and then 2=7778, with no double entry.
  const PortListFile::UnsignedEntry entries[] = {{"1", 7777}, {"2", 7778}, {"1", 7779}};
  EXPECT_NE(ini_.WriteUnsignedMany(entries), 0);
  EXPECT_EQ(Slurp(ini_path_), "[PortList]\n1=7779\n2=7778\n");
  EXPECT_EQ(DirEntries(root_), std::vector<std::string>{"ports.ini"});
}

TEST_F(ConfigTest, WriteKeepsModeAndSymbolicLink) {
  // The rewrite must reach the file behind the link. Replacing the link itself would leave the
  // target with its old text and turn the link into a plain file.
  const fs::path target = root_ / "real.ini";
  Spit(target, "[PortList]\n1=1\n");
  ::chmod(target.c_str(), 0640);
  fs::create_symlink(target, ini_path_);
  EXPECT_NE(WriteOne(ini_, "1", 2), 0);
  EXPECT_TRUE(fs::is_symlink(ini_path_));
  EXPECT_EQ(Slurp(target), "[PortList]\n1=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask takes in the special bits too, so the whole mode has to survive the rewrite.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ConfigTest, RefusedKeysWriteNothing) {
  // None of these would read back as the same key: an equals sign or a line end splits it, a
  // bracket makes it a header, a semicolon a comment, and outer blanks are trimmed. A line with an
  // empty key is skipped.
  for (const char* key : {"", "a=b", "a\nb", "[PortList]", "; c", " 5", "5\t"}) {
    EXPECT_EQ(WriteOne(ini_, key, 1), 0) << key;
  }
  // One bad key refuses the whole batch: the good entry ahead of it is not written either, and the
  // file is not even created.
  const PortListFile::UnsignedEntry mixed[] = {{"1", 1}, {"x=y", 2}};
  EXPECT_EQ(ini_.WriteUnsignedMany(mixed), 0);
  EXPECT_FALSE(fs::exists(ini_path_));
}

const char kOldFile[] = "[PortList]\n1=7777\n";

TEST_F(ConfigTest, FailedWriteLeavesOldFileAndNoTemporary) {
  Spit(ini_path_, kOldFile);
  std::vector<PortListFile::UnsignedEntry> many;
  // 200 lines such as "1000=8000" with their line ends take 10 bytes each, 2000 in all, far above
  // the limit of 256 set below.
  for (uint32_t i = 0; i < 200; ++i) many.push_back({std::to_string(1000 + i), 8000 + i});

  // The file size limit makes the temporary file's write fail, even for root.
  int written = -1;
  {
    // The limit holds only inside this block, so the checks and any test output after it can write
    // freely again.
    nvtest::FileSizeLimit limit(256);
    ASSERT_TRUE(limit.set());
    written = ini_.WriteUnsignedMany(many);
  }

  EXPECT_EQ(written, 0);
  EXPECT_EQ(Slurp(ini_path_), kOldFile);
  EXPECT_EQ(DirEntries(root_), std::vector<std::string>{"ports.ini"});
}

// A file without any write bit was made read-only on purpose: it stays, also for root,
// whom the access check never refuses.
TEST_F(ConfigTest, FileWithoutWriteBitsIsNeverReplaced) {
  // 0555 shows that execute bits do not count as permission to write, and 0000 takes away reading
  // too. The mode is therefore set back to 0644 before the content is compared.
  for (mode_t mode : {0444, 0400, 0000, 0555}) {
    SCOPED_TRACE(mode);
    Spit(ini_path_, kOldFile);
    ASSERT_EQ(::chmod(ini_path_.c_str(), mode), 0);
    EXPECT_EQ(WriteOne(ini_, "1", 9), 0);
    ::chmod(ini_path_.c_str(), 0644);
    EXPECT_EQ(Slurp(ini_path_), kOldFile);
    EXPECT_EQ(DirEntries(root_), std::vector<std::string>{"ports.ini"});
  }
  // One write bit, for anyone, is enough when the access check passes.
  ASSERT_EQ(::chmod(ini_path_.c_str(), 0644), 0);
  EXPECT_NE(WriteOne(ini_, "1", 9), 0);
}

TEST_F(ConfigTest, ReadOnlyDirectoryLeavesOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  Spit(ini_path_, kOldFile);
  // Without write permission on the directory no new file can be made beside the old one or
  // renamed over it. The mode is put back before the checks, so that the directory can be cleaned
  // up.
  ASSERT_EQ(::chmod(root_.c_str(), 0555), 0);
  EXPECT_EQ(WriteOne(ini_, "1", 9), 0);
  ::chmod(root_.c_str(), 0755);
  EXPECT_EQ(Slurp(ini_path_), kOldFile);
  EXPECT_EQ(DirEntries(root_), std::vector<std::string>{"ports.ini"});
}

// Files the accessor must survive. Reads give nothing useful, and nothing crashes.
TEST_F(ConfigTest, CorruptOrUnusableFilesNeverCrash) {
  std::string garbage;
  // The factor is odd, so any 256 steps in a row give each byte value once. The 4096 bytes hold
  // each value 16 times, NUL and both line end characters among them.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131 + 7) & 0xFF);
  // The explicit length carries the text past the NUL inside it. The 20 bytes end at the last
  // equals sign, so this file has no line end at its close.
  garbage += std::string("\n[PortList]\n1\0=2\n\xff\xfe=\n", 20);
  const std::string long_line = "[PortList]\n1=" + std::string(1 << 19, '7');
  const std::string long_key = "[PortList]\n" + std::string(1 << 19, 'k') + "=1";

  struct Case {
    const char* name;
    std::string content;
  };
  const Case files[] = {{"binary garbage", garbage},
                        {"very long value", long_line},
                        {"very long key", long_key},
                        {"only CR line ends", "[PortList]\r1=2\r3=4\r"}};
  for (const Case& c : files) {
    Spit(ini_path_, c.content);
    (void)ini_.ReadAllUnsigned(5);
    // A write keeps the unreadable bytes as they were.
    EXPECT_NE(WriteOne(ini_, "9", 1), 0) << c.name;
    // Only the old length is compared: the new entry may follow, but nothing before it may change.
    EXPECT_EQ(Slurp(ini_path_).substr(0, c.content.size()), c.content) << c.name;
  }
  // A lone CR is no line end: "1=2" is part of the header line there.
  EXPECT_EQ(ReadOne(ini_, "1", 5), std::nullopt);
  // The loop's last file is still in place, so this finds the entry its write added.
  EXPECT_EQ(ReadOne(ini_, "9", 5), 1u);

  // Paths that cannot be an INI file: every read is empty, every write fails.
  const fs::path fifo = root_ / "fifo";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
  // accessor has to turn it down without waiting.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PortListFile never_set;
  PortListFile empty;
  empty.SetPath("");
  PortListFile dir;
  dir.SetPath(root_.c_str());
  PortListFile pipe;
  pipe.SetPath(fifo.c_str());
  PortListFile nulled;
  nulled.SetPath(ini_path_.c_str());
  // A null path clears the one set before, and the accessor then acts as if it had never been
  // given a path.
  EXPECT_EQ(nulled.SetPath(nullptr), "");
  for (PortListFile* bad : {&never_set, &empty, &dir, &pipe, &nulled}) {
    EXPECT_TRUE(bad->ReadAllUnsigned(5).empty());
    EXPECT_EQ(WriteOne(*bad, "1", 1), 0);
  }
  // The refused writes must not have put a regular file in place of the directory or the pipe.
  EXPECT_TRUE(fs::is_directory(root_));
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ConfigTest, ConfigKeyLivesUnderXdgConfigHome) {
  ConfigKey key;
  // Open never creates the directory. Only Create does, and until one of them succeeds reads and
  // writes on the key are refused.
  EXPECT_FALSE(key.Open());
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(key.ReadValue("INIFilePath").has_value());
  EXPECT_FALSE(key.WriteValue("INIFilePath", "x"));

  ASSERT_TRUE(key.Create());
  EXPECT_TRUE(fs::is_directory(KeyDir()));
  EXPECT_FALSE(key.ReadValue("INIFilePath").has_value());
  EXPECT_TRUE(key.WriteValue("INIFilePath", "/a b/Nolvik Lib.ini"));
  EXPECT_EQ(Slurp(KeyDir() / "INIFilePath"), "/a b/Nolvik Lib.ini");
  EXPECT_EQ(DirEntries(KeyDir()), std::vector<std::string>{"INIFilePath"});
  key.Close();
  EXPECT_FALSE(key.IsOpen());

  ASSERT_TRUE(key.Open());
  EXPECT_EQ(key.ReadValue("INIFilePath"), "/a b/Nolvik Lib.ini");
  EXPECT_FALSE(key.ReadValue("../INIFilePath").has_value());

  // The text value fits a 1024-byte buffer with its terminator, or is not read.
  EXPECT_TRUE(key.WriteValue("INIFilePath", std::string(1023, 'p')));
  EXPECT_EQ(key.ReadValue("INIFilePath"), std::string(1023, 'p'));
  // The write accepts a value that the read then refuses: 1024 bytes and a terminator need 1025.
  EXPECT_TRUE(key.WriteValue("INIFilePath", std::string(1024, 'p')));
  EXPECT_FALSE(key.ReadValue("INIFilePath").has_value());

  // The environment is read at each use.
  const char* old_home = getenv("HOME");
  // The text is copied because the setenv below may invalidate the pointer that getenv gave.
  const std::string saved_home = old_home ? old_home : "";
  const std::string home = (root_ / "home").string();
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", home.c_str(), 1);
  // The key was open on the old base until now. The failed Open shows that it looks under HOME,
  // where no directory exists yet.
  EXPECT_FALSE(key.Open());
  ASSERT_TRUE(key.Create());
  EXPECT_TRUE(fs::is_directory(root_ / "home/.config/Kelvara/Nolvik Library/Config"));

  // A base that cannot hold directories.
  Spit(root_ / "file", "");
  setenv("XDG_CONFIG_HOME", (root_ / "file").c_str(), 1);
  EXPECT_FALSE(key.Create());
  // A failed Create leaves the key closed, even though it was open before the call.
  EXPECT_FALSE(key.IsOpen());
  // The environment outlives this test, so both variables are put back, and HOME is removed again
  // if it was not set at the start.
  setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
  if (old_home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

// Editors and shells leave line ends behind a path; none of them is part of it.
TEST_F(ConfigTest, ValueLosesEveryTrailingLineEnd) {
  ConfigKey key;
  ASSERT_TRUE(key.Create());
  // Only line ends at the very end are cut: the one inside "/p/a\nb.ini" stays. A value made of
  // nothing else reads as an empty text, which is not the same as no value.
  struct Case {
    std::string stored;
    std::string read;
  } cases[] = {
      {"/p/ports.ini", "/p/ports.ini"},         {"/p/ports.ini\n", "/p/ports.ini"},
      {"/p/ports.ini\r\n", "/p/ports.ini"},     {"/p/ports.ini\n\n", "/p/ports.ini"},
      {"/p/ports.ini\r\n\r\n", "/p/ports.ini"}, {"/p/ports.ini\n\r\r", "/p/ports.ini"},
      {"/p/a\nb.ini\n", "/p/a\nb.ini"},         {"\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The file is written directly, as an editor would do it, and not through WriteValue.
    Spit(KeyDir() / "INIFilePath", c.stored);
    EXPECT_EQ(key.ReadValue("INIFilePath"), c.read);
  }
}

TEST(AddressValue, IsNetworkOrderOrAllOnes) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"192.168.1.10", 167880896u},
      {"192.168.1.200", 3355551936u},
      {"127.0.0.1", 16777343u},
      {"0.0.0.0", 0u},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"", 0xFFFFFFFFu},
      {"abc", 0xFFFFFFFFu},
      {"256.1.1.1", 0xFFFFFFFFu},
      {"1.2.3", 0xFFFFFFFFu},
      {"1.2.3.4 ", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressValue(c.text), c.expected) << c.text;
  EXPECT_EQ(AddressValue(nullptr), 0xFFFFFFFFu);
}

TEST_F(ConfigTest, FirstOpenCreatesKeyAndDefaultPath) {
  const fs::path cwd = root_ / "work dir";
  fs::create_directory(cwd);
  ConfigKey holder;
  PortMap map;
  uint16_t highest = 7776;
  std::string expected_path;
  {
    CurrentDirectory in(cwd);
    // Read back after the change of directory, so it has the same resolved form that the code
    // under test gets from the system.
    expected_path = fs::current_path().string() + "/Nolvik Lib.ini";
    PortListFile ini;
    nolvik::OpenConfiguration(holder, ini, map, highest, 7777);
    EXPECT_EQ(ini.Path(), expected_path);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(highest, 7776);
    EXPECT_TRUE(holder.IsOpen());
    EXPECT_EQ(holder.ReadValue("INIFilePath"), expected_path);

    map[AddressValue("127.0.0.1")] = 7777;
    map[AddressValue("127.0.0.2")] = 7778;
    EXPECT_TRUE(nolvik::SavePortMap(ini, map));
  }
  EXPECT_EQ(Slurp(expected_path), "[PortList]\n16777343=7777\n33554559=7778\n");

  // The next open, from anywhere, reads the same ports back.
  PortMap again;
  highest = 7776;
  PortListFile ini;
  // The current directory is the old one again, so the file can be found only through the path
  // kept in the store. The highest port must rise to 7778, the largest one loaded.
  nolvik::OpenConfiguration(holder, ini, again, highest, 7777);
  EXPECT_EQ(again, map);
  EXPECT_EQ(highest, 7778);
}

TEST_F(ConfigTest, LoadRulesForPortList) {
  Spit(ini_path_,
       "[PortList]\n"
       "167880896=abc\n"   // no digits: port 0
       "-939415360=\n"     // empty: the next port
       "16777343=70000\n"  // low 16 bits
       "33554559=9000\n"   // an address nobody uses still raises the highest port
       "167880896=5\n"     // the first entry wins
       "junk\n"
       "=6\n"
       "[Other]\n"
       "1=60000\n");
  ConfigKey store;
  ASSERT_TRUE(store.Create());
  // The stored path leads OpenConfiguration to this file and keeps it from setting up a default
  // one.
  ASSERT_TRUE(store.WriteValue("INIFilePath", ini_path_.string()));

  ConfigKey holder;
  PortListFile ini;
  PortMap map;
  uint16_t highest = 7776;
  nolvik::OpenConfiguration(holder, ini, map, highest, 7777);
  // -939415360 stands for 4294967296 - 939415360 = 3355551936, which is 192.168.1.200. The port
  // 70000 keeps its low 16 bits, 70000 - 65536 = 4464.
  EXPECT_EQ(map, (PortMap{{167880896u, 0},
                          {AddressValue("192.168.1.200"), 7777},
                          {16777343u, 4464},
                          {33554559u, 9000}}));
  // The 60000 in the other section must not count.
  EXPECT_EQ(highest, 9000);
}

TEST_F(ConfigTest, SaveWritesAscendingSignedKeysAndKeepsOthers) {
  Spit(ini_path_, "[PortList]\n33554559=9000\n; kept\n16777343=1\n");
  PortMap map{{AddressValue("192.168.1.200"), 7778},
              {AddressValue("192.168.1.10"), 7777},
              {AddressValue("127.0.0.1"), 7779},
              {0xFFFFFFFFu, 7780}};
  EXPECT_TRUE(nolvik::SavePortMap(ini_, map));
  // Keys are written as signed 32-bit numbers, so 0xFFFFFFFF becomes -1, but sorted as unsigned
  // ones, which puts the negative keys last. 16777343 is replaced where it stands, the new keys
  // follow, and 33554559, which the map does not hold, stays as it was.
  EXPECT_EQ(Slurp(ini_path_),
            "[PortList]\n"
            "33554559=9000\n"
            "; kept\n"
            "16777343=7779\n"
            "167880896=7777\n"
            "-939415360=7778\n"
            "-1=7780\n");

  // A whole map in one go, read back as saved.
  PortMap big;
  for (uint32_t i = 0; i < 128; ++i)
    big[AddressValue(("10.0.0." + std::to_string(i)).c_str())] = 7777 + i;
  EXPECT_TRUE(nolvik::SavePortMap(ini_, big));
  // The five entries from the first save are still there beside the 128 new ones, as none of their
  // keys coincide.
  EXPECT_EQ(ini_.ReadAllUnsigned(0).size(), 5u + 128u);
  EXPECT_EQ(DirEntries(root_), std::vector<std::string>{"ports.ini"});
}

TEST_F(ConfigTest, UnusableStoreGivesEmptyListAndSavesNothing) {
  const fs::path cwd = root_ / "cwd";
  fs::create_directory(cwd);
  // A default INI file would be created in the current directory, so an empty directory is used
  // here and checked after each case.
  CurrentDirectory in(cwd);
  PortMap to_save{{AddressValue("127.0.0.1"), 7777}};

  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // In the first case the key exists but holds no path, and no default is made up for it. That
  // happens only when the key itself is missing, as in FirstOpenCreatesKeyAndDefaultPath.
  const Case cases[] = {
      {"key without INIFilePath", [&] { ASSERT_TRUE(ConfigKey().Create()); }},
      {"INIFilePath names a directory",
       [&] {
         ConfigKey key;
         ASSERT_TRUE(key.Create());
         ASSERT_TRUE(key.WriteValue("INIFilePath", cwd.string()));
       }},
      {"INIFilePath in a missing directory",
       [&] {
         ConfigKey key;
         ASSERT_TRUE(key.Create());
         ASSERT_TRUE(key.WriteValue("INIFilePath", (root_ / "gone/x.ini").string()));
       }},
      {"config base is a file",
       [&] {
         Spit(root_ / "base-file", "");
         setenv("XDG_CONFIG_HOME", (root_ / "base-file").c_str(), 1);
       }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Each case starts without a store and with the usual base, so nothing a case stored or set
    // carries over. This has to come before prepare, which builds on that clean state.
    fs::remove_all(config_home_, ec);
    setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    c.prepare();
    ConfigKey holder;
    PortListFile ini;
    PortMap map;
    uint16_t highest = 7776;
    nolvik::OpenConfiguration(holder, ini, map, highest, 7777);
    EXPECT_TRUE(map.empty()) << c.name;
    EXPECT_EQ(highest, 7776) << c.name;
    // Saving must report failure here, so that a caller does not take the ports for stored.
    EXPECT_FALSE(nolvik::SavePortMap(ini, to_save)) << c.name;
    EXPECT_TRUE(fs::is_empty(cwd)) << c.name;
  }
}

}  // namespace
