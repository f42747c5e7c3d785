// The library's self-description, held against the header it describes and against the typed
// exports, over loopback to simulated drives.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nolvik.h"
#include "support/fixture.h"
#include "support/loopback.h"

namespace {

using nolvik::sim::Drive;
using nvtest::LastError;
using nvtest::Mode;

// One NOLVIK_API declaration of the header, with its doc comment and its group.
struct Declaration {
  // The word after the nearest "@defgroup " above the declaration, or empty when the header has
  // none before it.
  std::string group;
  std::string doc;
  std::string name;
  std::vector<std::string> args;  // the argument types, names dropped ("uint8_t*")
};

// Text of nothing but blanks gives an empty string. The npos test has to come first, because
// substr would throw when started at npos.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \n\t");
  size_t e = s.find_last_not_of(" \n\t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// A plain text scan, not a C parser. It relies on the header's layout: a doc comment above each
// declaration, named arguments, and no parentheses inside an argument list, since the list is
// taken to end at the first ')'.
std::vector<Declaration> HeaderDeclarations() {
  std::ifstream in(NOLVIK_SOURCE_DIR "/include/nolvik.h");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<Declaration> out;
  std::string group;
  size_t at = 0;
  const std::string api = "NOLVIK_API ";
  while ((at = text.find(api, at)) != std::string::npos) {
    // Searching backwards finds the group opened last before this declaration; the 10 below is the
    // length of "@defgroup ". The group's identifier ends at the next space, so a title has to
    // follow it on the same line.
    size_t g = text.rfind("@defgroup ", at);
    if (g != std::string::npos) {
      size_t b = g + 10;
      group = text.substr(b, text.find(' ', b) - b);
    }
    Declaration d;
    d.group = group;
    // The closest comment end above is taken as this declaration's own. An undocumented export
    // would therefore be held against the comment of the one before it.
    size_t doc_end = text.rfind("*/", at);
    size_t doc_begin = text.rfind("/**", doc_end);
    d.doc = text.substr(doc_begin, doc_end - doc_begin);
    size_t paren = text.find('(', at);
    // The name starts after the last space or star before the parenthesis, so "int32_t ReadX(" and
    // "const char *ReadX(" both give "ReadX".
    size_t name_begin = text.find_last_of(" *", paren - 1) + 1;
    d.name = text.substr(name_begin, paren - name_begin);
    size_t close = text.find(')', paren);
    std::stringstream args(text.substr(paren + 1, close - paren - 1));
    std::string arg;
    while (std::getline(args, arg, ',')) {
      arg = Trim(arg);
      if (arg.empty() || arg == "void") continue;
      // The type without the argument's name and without spaces: "uint8_t*", "constchar*".
      std::string type;
      // Everything up to the last space or star is the type: "const char* text" keeps "const char*
      // " and becomes "constchar*". An unnamed "int32_t" would leave an empty type, which is why
      // the header has to name its arguments.
      for (char c : arg.substr(0, arg.find_last_of(" *") + 1)) {
        if (c != ' ') type += c;
      }
      d.args.push_back(type);
    }
    out.push_back(d);
    at = close;
  }
  return out;
}

// The first quoted text of a doc comment up to a placeholder: the Vexl code of a catalogue
// export ("AC"; "HV" of "HV<index>").
std::string QuotedCode(const std::string& doc) {
  // A doc comment without a quote gives an empty code. With "HV<index>" the quoted text is cut at
  // '<' and leaves "HV"; with "AC" there is no '<', find returns npos and the whole text stays.
  size_t b = doc.find('"');
  if (b == std::string::npos) return "";
  std::string quoted = doc.substr(b + 1, doc.find('"', b + 1) - b - 1);
  return quoted.substr(0, quoted.find('<'));
}

// rfind with position 0 can match only at the start, so this is a prefix test. The immediate group
// is left to the readings' own test.
bool IsParameterGroup(const std::string& group) {
  return group.rfind("cat_", 0) == 0 && group != "cat_immediate";
}

// Catalogue exports written by hand beside the tables, which the description leaves out: a
// text, a switch, a bare command, an extra form argument or a write of another shape.
const std::set<std::string> kWrittenByHand = {
    "ReadInputStatus", "ReadOutputStatus",    "WriteOutputStatus",    "WriteSetDirection",
    "ReadHexFormat",   "ReadModelRevision",   "ReadRequestStatus",    "ReadModelNumber",
    "WriteAnalogZero", "ReadAntiResonanceOn", "WriteAntiResonanceOn",
};

// Derives the type from the signatures alone; the read export must have at least one argument. -1
// equals none of the described types, so an output type unknown here fails the comparison.
int32_t ExpectedType(const Declaration& read, const Declaration* write) {
  const std::string& out = read.args.back();
  // This has to come before the test for a single byte, because a pair also ends in "uint8_t*". An
  // indexed read has three arguments too, but its middle one is the index and not a pointer.
  if (read.args.size() == 3 && read.args[1] == "uint8_t*") return NOLVIK_TYPE_UINT8_PAIR;
  if (out == "double*") return NOLVIK_TYPE_REAL;
  if (out == "uint32_t*")
    return write && write->args.back() == "int32_t" ? NOLVIK_TYPE_INT32 : NOLVIK_TYPE_UINT32;
  if (out == "uint8_t*")
    return read.doc.find("base 16") != std::string::npos ? NOLVIK_TYPE_HEX_BYTE : NOLVIK_TYPE_UINT8;
  return -1;
}

// Checks both directions: each described parameter must have its exports in the header, and the
// set of described names must equal the set of stems gathered from the header, so neither side can
// hold an extra entry.
TEST(Describe, EveryCatalogueParameterOnceWithItsCodeAndType) {
  std::map<std::string, Declaration> exports;
  std::set<std::string> stems;
  for (const Declaration& d : HeaderDeclarations()) {
    // The hand-written exports are stored as well, because the lookups below go by name. They are
    // only kept out of the stems.
    exports[d.name] = d;
    if (!IsParameterGroup(d.group) || kWrittenByHand.count(d.name)) continue;
    // Reads and writes feed the same set, so a pair of exports counts as one parameter, and a
    // write without its read would still be missed if the description left it out.
    if (d.name.rfind("Read", 0) == 0) stems.insert(d.name.substr(4));
    if (d.name.rfind("Write", 0) == 0) stems.insert(d.name.substr(5));
  }
  std::set<std::string> described;
  const int32_t count = NolvikParameterCount();
  for (int32_t i = 0; i < count; ++i) {
    NolvikParameterInfo info{};
    ASSERT_EQ(NolvikGetParameterInfo(i, &info), 1);
    const std::string name = info.name;
    SCOPED_TRACE(name);
    EXPECT_TRUE(described.insert(name).second) << "listed twice";
    EXPECT_EQ(NolvikFindParameter(info.name), i);
    auto read = exports.find("Read" + name);
    ASSERT_NE(read, exports.end()) << "no Read export";
    EXPECT_EQ(info.readable, 1);
    EXPECT_TRUE(IsParameterGroup(read->second.group)) << read->second.group;
    EXPECT_EQ(QuotedCode(read->second.doc), info.code);
    auto write = exports.find("Write" + name);
    // A hand-written write counts as no write at all. SetDirection shows it: ReadSetDirection is
    // an ordinary export, WriteSetDirection is in the list above, so the parameter has to be
    // described as read only.
    const Declaration* w =
        write == exports.end() || kWrittenByHand.count(write->first) ? nullptr : &write->second;
    EXPECT_EQ(info.writable, w ? 1 : 0);
    if (w) {
      EXPECT_EQ(QuotedCode(w->doc), info.code);
    }
    EXPECT_EQ(info.type, ExpectedType(read->second, w));
    const bool pair = info.type == NOLVIK_TYPE_UINT8_PAIR;
    // Three arguments mean either node, index and value or node and two values; ruling out the
    // pair leaves the indexed reads.
    EXPECT_EQ(info.indexed, !pair && read->second.args.size() == 3 ? 1 : 0);
    // Both tables are indexed by the type's number. Slot 0 is a filler, slot 1 spans the finite
    // doubles, slot 2 the signed and slot 4 the unsigned 32-bit range, and the others one byte.
    // The two assertions that follow keep the index inside the tables.
    const double minimum[] = {0, -1.7976931348623157e308, -2147483648.0, 0, 0, 0, 0};
    const double maximum[] = {0, 1.7976931348623157e308, 2147483647.0, 255, 4294967295.0, 255, 255};
    ASSERT_GE(info.type, 1);
    ASSERT_LE(info.type, 6);
    EXPECT_EQ(info.minimum, minimum[info.type]);
    EXPECT_EQ(info.maximum, maximum[info.type]);
  }
  EXPECT_EQ(described, stems) << "the header's catalogue exports and the description differ";
  NolvikParameterInfo info{};
  EXPECT_EQ(NolvikGetParameterInfo(-1, &info), 0);
  EXPECT_EQ(NolvikGetParameterInfo(count, &info), 0);
  EXPECT_EQ(NolvikGetParameterInfo(0, nullptr), 0);
  // The lookup is case-sensitive: the same letters with capitals name a real parameter.
  EXPECT_EQ(NolvikFindParameter("accelerationrate"), -1);
  EXPECT_EQ(NolvikFindParameter(nullptr), -1);
}

TEST(Describe, EveryImmediateReadingAndWordOnce) {
  std::map<std::string, Declaration> exports;
  std::set<std::string> readers;
  for (const Declaration& d : HeaderDeclarations()) {
    exports[d.name] = d;
    bool channel = d.name.find("WithChannel") != std::string::npos;
    // Variants that take a channel are not expected in the description, so they must not enter the
    // set compared at the end.
    if (d.group == "cat_immediate" && !channel) readers.insert(d.name);
  }
  // Added by name, so they are expected whatever group the header puts them in.
  readers.insert({"ReadStatusCode", "ReadAlarmCode"});
  std::set<std::string> described, names;
  for (int32_t i = 0; i < NolvikReadingCount(); ++i) {
    NolvikReadingInfo info{};
    ASSERT_EQ(NolvikGetReadingInfo(i, &info), 1);
    SCOPED_TRACE(info.name);
    EXPECT_TRUE(names.insert(info.name).second);
    EXPECT_TRUE(described.insert(info.export_name).second);
    EXPECT_EQ(NolvikFindReading(info.name), i);
    auto d = exports.find(info.export_name);
    ASSERT_NE(d, exports.end());
    // The quotes are part of the search, so a short command cannot match inside a longer one: "IV"
    // would not be found in a comment that only quotes "IV0".
    EXPECT_NE(d->second.doc.find('"' + std::string(info.command) + '"'), std::string::npos);
    const std::string prefix = info.prefix;
    // The prefix without its last character must begin the command. A command "IV0" answered with
    // "IV=" passes, because "IV" is left and the channel digit is not part of the reply.
    EXPECT_EQ(std::string(info.command).rfind(prefix.substr(0, prefix.size() - 1), 0), 0u);
    // The kind ties three things together: the typed export's output type, whether there is a
    // unit, and the factor. A counter is passed on unscaled, and a word has no unit.
    switch (info.kind) {
      case NOLVIK_READING_COUNTER:
        EXPECT_EQ(d->second.args.back(), "int32_t*");
        EXPECT_STREQ(info.unit, "counts");
        EXPECT_EQ(info.factor, 1);
        break;
      case NOLVIK_READING_SCALED:
        EXPECT_EQ(d->second.args.back(), "double*");
        EXPECT_STRNE(info.unit, "");
        EXPECT_LT(info.factor, 1);
        break;
      case NOLVIK_READING_WORD:
        EXPECT_EQ(d->second.args.back(), "uint32_t*");
        EXPECT_STREQ(info.unit, "");
        break;
      default:
        ADD_FAILURE() << "kind " << info.kind;
    }
  }
  EXPECT_EQ(described, readers);
  for (const char* name :
       {"position", "encoder", "velocity", "target-velocity", "current", "commanded-current",
        "temperature", "voltage", "analog", "distance", "position-error", "status", "alarm"})
    EXPECT_GE(NolvikFindReading(name), 0) << name;
  EXPECT_EQ(NolvikFindReading("nothing"), -1);
  EXPECT_EQ(NolvikGetReadingInfo(NolvikReadingCount(), nullptr), 0);
}

// Every bit query of the header once, with the mask its doc comment gives, and each name once
// per word.
TEST(Describe, EveryBitOnceWithItsMask) {
  std::map<std::string, Declaration> queries[2];  // status, alarms
  for (const Declaration& d : HeaderDeclarations()) {
    if (d.name.rfind("Is", 0) != 0) continue;
    if (d.group == "status") queries[0][d.name] = d;
    if (d.group == "alarms") queries[1][d.name] = d;
  }
  using Getter = int32_t (*)(int32_t, NolvikBitInfo*);
  // The order must match that of the queries array, since one index selects both the header's
  // declarations and the getter that describes them.
  const std::pair<int32_t, Getter> tables[2] = {{NolvikStatusBitCount(), NolvikGetStatusBitInfo},
                                                {NolvikAlarmBitCount(), NolvikGetAlarmBitInfo}};
  for (int t = 0; t < 2; ++t) {
    std::set<std::string> seen, names;
    for (int32_t i = 0; i < tables[t].first; ++i) {
      NolvikBitInfo bit{};
      ASSERT_EQ(tables[t].second(i, &bit), 1);
      SCOPED_TRACE(bit.query);
      EXPECT_TRUE(seen.insert(bit.query).second);
      // The word is part of the key because two words may each have a bit of the same name.
      EXPECT_TRUE(names.insert(std::string(bit.word) + "/" + bit.name).second);
      EXPECT_STRNE(bit.text, "");
      auto d = queries[t].find(bit.query);
      ASSERT_NE(d, queries[t].end());
      char mask[16];
      // Four digits are a minimum, so mask 9 becomes "(0x0009)" and a wider mask simply prints
      // longer. Eight digits, the brackets, "0x" and the terminator take 13 of the 16 bytes.
      std::snprintf(mask, sizeof mask, "(0x%04X)", bit.mask);
      EXPECT_NE(d->second.doc.find(mask), std::string::npos) << d->second.doc;
      // The NSeries alarm word's bits say so in their doc comments; the others are the
      // status word's or the main alarm word's.
      const char* word = t == 0                                                    ? "SC"
                         : d->second.doc.find("\"AL1\" word") != std::string::npos ? "AL1"
                                                                                   : "AL";
      EXPECT_STREQ(bit.word, word);
    }
    // Equal sizes are enough here: each name seen was new and was found among the header's
    // queries, so none can be left over.
    EXPECT_EQ(seen.size(), queries[t].size());
    NolvikBitInfo bit{};
    EXPECT_EQ(tables[t].second(tables[t].first, &bit), 0);
    EXPECT_EQ(tables[t].second(-1, &bit), 0);
  }
}

TEST(Describe, EveryErrorCodeOnceWithItsConstantAndText) {
  std::map<std::string, int> constants;
  {
    std::ifstream header(NOLVIK_SOURCE_DIR "/include/nolvik.h");
    std::string line;
    while (std::getline(header, line)) {
      char name[64];
      int value = 0;
      // Only lines with both a name and a number give 2. The width 63 leaves room for the
      // terminator in the 64-byte buffer.
      if (std::sscanf(line.c_str(), "#define NOLVIK_E_%63s %d", name, &value) == 2)
        constants[std::string("NOLVIK_E_") + name] = value;
    }
  }
  std::map<std::string, int> described;
  int previous = 0;
  for (int32_t i = 0; i < NolvikErrorCodeCount(); ++i) {
    NolvikErrorCodeInfo info{};
    ASSERT_EQ(NolvikGetErrorCodeInfo(i, &info), 1);
    // Strictly rising from 0 means that codes are positive and that no code is listed twice.
    EXPECT_GT(info.code, previous);
    previous = info.code;
    described[info.name] = info.code;
    EXPECT_STREQ(NolvikErrorText(info.code), info.text);
    EXPECT_STRNE(info.text, "");
  }
  EXPECT_EQ(described, constants);
  EXPECT_STREQ(NolvikErrorText(0), "");
  // 104 lies between codes in use such as 103 and 112, so a gap must not borrow the text of a
  // neighbour.
  EXPECT_STREQ(NolvikErrorText(104), "Unknown error code.");
  EXPECT_STREQ(NolvikErrorText(-1), "Unknown error code.");
  // The texts of the codes with one description are what the record holds.
  EXPECT_EQ(IsOpenByNodeID(0), 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_INVALID_NODE);
  EXPECT_EQ(LastError().description, NolvikErrorText(NOLVIK_E_INVALID_NODE));
  double value = 0;
  // This needs node 1 to be closed, which is why the test stands outside the fixture that opens
  // drives.
  EXPECT_EQ(ReadAccelerationRate(1, &value), 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_PORT_NOT_OPEN);
  EXPECT_EQ(LastError().description, NolvikErrorText(NOLVIK_E_PORT_NOT_OPEN));
}

// Two simulated drives on this program's own addresses; the second never answers.
class Described : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    // Nodes are numbered in the order of the addresses, from 1. The loss is set before the start,
    // so node 2 is silent from its first request on.
    drives_ = std::make_unique<nvtest::Drives>(
        std::vector<std::string>{nvtest::Address(60), nvtest::Address(61)}, GetParam(),
        nvtest::DrivesSetup().Seed(nvtest::Port()).BeforeStart([](int node, Drive& d) {
          if (node == 2) d.set_faults({.loss = 1.0});
        }));
    ASSERT_EQ(IsOpenByNodeID(1), 1);
  }
  // The drives go first, while the guards for the settings and time-outs are still alive.
  void TearDown() override { drives_.reset(); }
  Drive& drive() { return (*drives_)[1]; }
  // Hands over the commands node 1 received since the last call and forgets them. Tests call it
  // once up front to drop what opening the drive sent.
  std::vector<std::string> Sent() {
    auto c = drive().commands();
    drive().clear_requests();
    return c;
  }

  nvtest::SettingsGuard settings_;
  nvtest::RelaxedTimeOut relaxed_;
  std::unique_ptr<nvtest::Drives> drives_;
};

INSTANTIATE_TEST_SUITE_P(Modes, Described, ::testing::Values(Mode::kUdp, Mode::kTcp),
                         nvtest::ModeName);

// One reply, read once by the typed export and once as a text handed to the conversion.
struct ConversionCase {
  const char* what;  // parameter stem or reading name
  bool reading;
  // Sent as it stands for the raw reply, and also the command that a failed conversion must name
  // in its error.
  const char* query;
  const char* reply;  // the drive's reply text
  std::function<int32_t(double*)> typed;
  int32_t result;
  double value;
  int code;  // of the failure
};

// T is the export's output type and has to be given; node 1 is fixed. A failed read yields 0,
// whatever the export left in its variable.
template <typename T, typename Read>
std::function<int32_t(double*)> Typed(Read read) {
  return [read](double* out) {
    T v{};
    int32_t r = read(1, &v);
    *out = r == 1 ? static_cast<double>(v) : 0;
    return r;
  };
}

// For a signed parameter whose export hands out unsigned bits: 4294967096 is 2^32 - 200 and has to
// be read as -200.
std::function<int32_t(double*)> TypedSigned(int32_t (*read)(uint16_t, uint32_t*)) {
  return [read](double* out) {
    uint32_t v = 0;
    int32_t r = read(1, &v);
    *out = r == 1 ? static_cast<int32_t>(v) : 0;
    return r;
  };
}

TEST_P(Described, ConversionAgreesWithTheTypedExports) {
  auto velocity = [](uint16_t node, double* v) {
    return ReadImmediateActualVelocity(static_cast<uint8_t>(node), v);
  };
  // The rows cover the conversions that are easy to get wrong. "JM=300" keeps the low byte, 300 -
  // 256 = 44; "SD=101" is binary, so 5; "OP=1A2" is hexadecimal and keeps A2. "FFFFFF38" is -200
  // as a signed 32-bit number, while "FFC4" is -60 in 16 bits and scales to -1. "01F4" is 500 and
  // scales to 50. 1e999 overflows a double and fails with 103.
  const ConversionCase cases[] = {
      {"AccelerationRate", false, "AC", "AC=25.000", Typed<double>(ReadAccelerationRate), 1, 25, 0},
      {"AccelerationRate", false, "AC", "AC=1e999", Typed<double>(ReadAccelerationRate), 0, 0, 103},
      {"AccelerationRate", false, "AC", "AC=", Typed<double>(ReadAccelerationRate), 0, 0, 102},
      {"AccelerationRate", false, "AC", "?4", Typed<double>(ReadAccelerationRate), 0, 0, 103},
      {"AccelerationRate", false, "AC", "*", Typed<double>(ReadAccelerationRate), 0, 0, 112},
      {"AccelerationRate", false, "AC", "", Typed<double>(ReadAccelerationRate), 0, 0, 102},
      {"ChangeDistance", false, "DC", "DC=4294967096", TypedSigned(ReadChangeDistance), 1, -200, 0},
      {"JogMode", false, "JM", "JM=300", Typed<uint8_t>(ReadJogMode), 1, 44, 0},
      {"ElectronicGearingRatioNumerator", false, "EN", "EN=0x1F",
       Typed<uint8_t>(ReadElectronicGearingRatioNumerator), 1, 31, 0},
      {"SetDirection", false, "SD", "SD=101", Typed<uint8_t>(ReadSetDirection), 1, 5, 0},
      {"CommunicationError", false, "CE", "CE=FF", Typed<uint32_t>(ReadCommunicationError), 1, 255,
       0},
      {"OptionBoard", false, "OP", "OP=1A2", Typed<uint8_t>(ReadOptionBoard), 1, 0xA2, 0},
      {"position", true, "IP", "IP=FFFFFF38", Typed<int32_t>(ReadImmediatePosition), 1, -200, 0},
      {"distance", true, "ID", "*", Typed<int32_t>(ReadImmediateDistance), 0, 0, 112},
      {"velocity", true, "IV0", "IV=FFC4", Typed<double>(velocity), 1, -1, 0},
      {"temperature", true, "IT", "IT=01F4", Typed<double>(ReadImmediateTemperature), 1, 50, 0},
      {"status", true, "SC", "SC=0009", Typed<uint32_t>(ReadStatusCode), 1, 9, 0},
      {"alarm", true, "AL", "AL={x}", Typed<uint32_t>(ReadAlarmCode), 0, 0, 102},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.reply);
    const int32_t index = c.reading ? NolvikFindReading(c.what) : NolvikFindParameter(c.what);
    ASSERT_GE(index, 0);
    // Queues one answer. It is called before each of the two requests, because the typed read uses
    // up the first.
    auto script = [&] {
      if (*c.reply)
        drive().script(Drive::ReplyText(c.reply));
      else
        drive().script(Drive::NoReply());
    };
    script();
    double typed = -1;
    nvtest::MarkLastError();
    EXPECT_EQ(c.typed(&typed), c.result);
    // Copied now, because the calls that follow can replace the record.
    const nvtest::Error typed_error = LastError();
    script();
    char* text = nullptr;
    // The result is not checked, since some rows are meant to fail; only the text matters, as
    // input to the conversion.
    ExecuteVexlCommand(1, c.query, &text);
    const std::string reply = nvtest::TakeText(text);
    double converted = -1;
    nvtest::MarkLastError();
    const int32_t result = c.reading ? NolvikConvertReading(index, reply.c_str(), &converted)
                                     : NolvikConvertParameter(index, reply.c_str(), &converted);
    EXPECT_EQ(result, c.result);
    // Checked for failures too: the -1 put in beforehand must have been replaced by 0.
    EXPECT_EQ(converted, c.value);
    if (c.result == 1) {
      EXPECT_EQ(typed, c.value);
      continue;
    }
    EXPECT_EQ(LastError().code, c.code);
    EXPECT_EQ(LastError().code, typed_error.code);
    // The conversion receives only an index and a text, so the command in its error has to come
    // from the description itself.
    EXPECT_EQ(LastError().command, c.query);
  }
}

TEST(Describe, ConversionRefusesWhatItCannotServe) {
  double value = -1;
  EXPECT_EQ(NolvikConvertReading(NolvikReadingCount(), "IP=1", &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_EXCEPTION);
  value = -1;
  // An indexed parameter is refused even though the reply is well formed, and the output is still
  // set to 0.
  EXPECT_EQ(NolvikConvertParameter(NolvikFindParameter("HomingVelocity"), "HV1=2.000", &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_EXCEPTION);
  EXPECT_NE(LastError().description.find("HomingVelocity"), std::string::npos);
  // The reply holds two values, and a single double has room for one.
  EXPECT_EQ(NolvikConvertParameter(NolvikFindParameter("AlarmResetInputDualIO"), "AI=23", &value),
            0);
  // A null reply is reported like a drive that did not answer, not as a misuse of the call.
  EXPECT_EQ(NolvikConvertReading(NolvikFindReading("position"), nullptr, &value), 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_NO_RESPONSE);
  nvtest::MarkLastError();
  const nvtest::Error marked = LastError();
  EXPECT_EQ(NolvikConvertReading(0, "IP=1", nullptr), 0);
  EXPECT_EQ(NolvikConvertParameter(0, "AC=1", nullptr), 0);
  EXPECT_EQ(LastError().code, marked.code) << "a null value records nothing";
}

TEST_P(Described, ReadAndWriteReachTheDrive) {
  const int32_t ac = NolvikFindParameter("AccelerationRate");
  const int32_t dc = NolvikFindParameter("ChangeDistance");
  const int32_t jm = NolvikFindParameter("JogMode");
  Sent();
  EXPECT_EQ(NolvikWriteParameter(1, ac, 12.5), 1);
  EXPECT_EQ(NolvikWriteParameter(1, dc, -200), 1);
  EXPECT_EQ(NolvikWriteParameter(1, jm, 255), 1);
  // The parameter's type decides the text sent: a real gets three decimals, a signed value keeps
  // its minus sign and a byte is written plainly. 255 is the largest value a byte parameter takes.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AC12.500", "DC-200", "JM255"}));
  double value = 0;
  EXPECT_EQ(NolvikReadParameter(1, ac, &value), 1);
  EXPECT_EQ(value, 12.5);
  EXPECT_EQ(NolvikReadParameter(1, dc, &value), 1);
  EXPECT_EQ(value, -200);
  EXPECT_EQ(NolvikReadParameter(1, jm, &value), 1);
  EXPECT_EQ(value, 255);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"AC", "DC", "JM"}));
  drive().script(Drive::ReplyText("IP=FFFFFF38"));
  EXPECT_EQ(NolvikReadReading(1, NolvikFindReading("position"), &value), 1);
  EXPECT_EQ(value, -200);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"IP"}));
  // The silent drive fails as its typed export would.
  value = 7;
  // The 7 must not survive: a failed read sets the value to 0.
  EXPECT_EQ(NolvikReadParameter(2, ac, &value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_NO_RESPONSE);
}

TEST_P(Described, WriteRefusesWhatTheTypeCannotHoldAndSendsNothing) {
  struct Refusal {
    const char* name;
    double value;
  };
  // Each limit is missed by the smallest step: 256 and -1 for a byte, 2^31 and -2^31 - 1 for a
  // signed 32-bit value. 1.5 is in range but has a fraction, and the two non-finite values fit no
  // real parameter.
  const Refusal refusals[] = {
      {"JogMode", 256},
      {"JogMode", -1},
      {"JogMode", 1.5},
      {"ChangeDistance", 2147483648.0},
      {"ChangeDistance", -2147483649.0},
      {"AccelerationRate", NAN},
      {"AccelerationRate", INFINITY},
      {"Protocol", 5},                // read only
      {"HomingVelocity", 1},          // indexed
      {"AlarmResetInputDualIO", 23},  // two values
  };
  Sent();
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.value));
    EXPECT_EQ(NolvikWriteParameter(1, NolvikFindParameter(r.name), r.value), 0);
    EXPECT_EQ(LastError().code, NOLVIK_E_EXCEPTION);
    // The refusal comes before a command is formed, so the record has none to name.
    EXPECT_EQ(LastError().command, "");
    EXPECT_NE(LastError().description.find(r.name), std::string::npos) << LastError().description;
  }
  // One index below the table and one just past its end. A refused read still clears its output.
  for (int32_t bad : {-1, NolvikParameterCount()}) {
    EXPECT_EQ(NolvikWriteParameter(1, bad, 1), 0);
    EXPECT_EQ(LastError().code, NOLVIK_E_EXCEPTION);
    double value = 3;
    EXPECT_EQ(NolvikReadParameter(1, bad, &value), 0);
    EXPECT_EQ(value, 0);
  }
  EXPECT_EQ(NolvikReadParameter(1, 0, nullptr), 0);
  EXPECT_EQ(NolvikReadReading(1, 0, nullptr), 0);
  double value = 0;
  // Velocity is chosen because its typed export takes an 8-bit node: 257 - 256 = 1, so a plain
  // cast would quietly ask the open drive.
  EXPECT_EQ(NolvikReadReading(257, NolvikFindReading("velocity"), &value), 0)
      << "node 257 cut to 8 bits would name node 1";
  EXPECT_EQ(LastError().code, NOLVIK_E_EXCEPTION);
  // Covers the whole test, as the list was last emptied before the first refusal.
  EXPECT_TRUE(Sent().empty());
}

TEST_P(Described, PrepareDriveFailsOnlyTheSilentDrive) {
  // Both settings start at values that preparing has to change, so the first run shows a write
  // after each read.
  drive().set_param("PR", "12");
  drive().set_param("IF", "D");
  Sent();
  // The silent drive fails at its first query and is sent nothing further that matters here: Sent
  // looks at node 1 only, so its list stays clear of this call.
  EXPECT_EQ(NolvikPrepareDrive(2), 0);
  EXPECT_EQ(LastError().code, NOLVIK_E_NO_RESPONSE);
  EXPECT_EQ(LastError().command, "PR");
  EXPECT_EQ(NolvikPrepareDrive(1), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PR", "PR4", "IF", "IFH"}));
  // The second run finds the values written by the first, so it reads both settings and writes
  // neither.
  EXPECT_EQ(NolvikPrepareDrive(1), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PR", "IF"})) << "a prepared drive is left as it is";
  // The fixture starts only two drives, so node 3 belongs to none.
  EXPECT_EQ(NolvikPrepareDrive(3), 0);
}

}  // namespace
