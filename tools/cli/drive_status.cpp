#include "drive_status.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "each_drive.h"
#include "exit_codes.h"
#include "library/prepare.h"
#include "nolvik.h"

namespace nvcli {
namespace {

enum Kind { kWord, kCounter, kScaled };

bool ParseHex(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 8 ||
      text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

// The drive's value text in the reading's kind, into one field.
template <typename T>
bool Decode(const std::string& text, Kind kind, double factor, T* field) {
  uint32_t raw = 0;
  if (!ParseHex(text, &raw)) return false;
  if (kind == kScaled) {
    int32_t v = static_cast<int32_t>(raw);
    if (v > 32767) v -= 65536;
    *field = static_cast<T>(v * factor);
  } else {
    *field = static_cast<T>(raw);
  }
  return true;
}

double Round(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

bool PrepareDrives(Session& session) {
  // The library brings every drive into the reply format its readers expect.
  return session.Track(1, SetCommParam(0));
}

namespace {

// One command to every drive still without a failure in this pass; `take` judges each
// value text. A drive whose command or value failed carries that error from then on.
template <typename Take>
void ReadEach(Session& session, std::vector<DriveReading>& readings, const std::string& command,
              const std::string& prefix, Take take) {
  std::vector<Exchange> exchanges;
  for (const DriveReading& r : readings) {
    if (r.ok) exchanges.push_back({r.node, command, prefix});
  }
  if (exchanges.empty()) return;
  ExecuteEach(session, exchanges);
  size_t next = 0;
  for (DriveReading& r : readings) {
    if (!r.ok) continue;
    Exchange& e = exchanges[next++];
    if (e.ok && !take(e.value, r)) {
      e.ok = false;
      e.error = {103, command, "Incorrect response.", prefix + e.value};
    }
    r.ok = e.ok;
    r.error = e.error;
  }
}

}  // namespace

// The library's SetCommParam stops at the first silent drive; here each drive is prepared
// on its own, with the same steps: "PR" with bit 2 set and bit 3 clear, "IF" hexadecimal.
void StatusReader::Prepare(std::vector<DriveReading>& readings) {
  std::vector<DriveReading> todo;
  for (const DriveReading& r : readings) {
    if (r.ok && std::find(prepared_.begin(), prepared_.end(), r.node) == prepared_.end())
      todo.push_back(r);
  }
  if (todo.empty()) return;
  std::vector<Exchange> writes;
  ReadEach(session_, todo, "PR", "PR=", [&](const std::string& text, DriveReading& r) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const auto v = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (nolvik::WantedProtocol(v) != v)
      writes.push_back({r.node, "PR" + std::to_string(nolvik::WantedProtocol(v)), ""});
    return true;
  });
  ReadEach(session_, todo, "IF", "IF=", [&](const std::string& text, DriveReading& r) {
    if (text == "D") writes.push_back({r.node, "IFH", ""});
    return true;
  });
  // As in SetCommParam, the outcome of the writes is not examined: the readings tell.
  if (!writes.empty()) ExecuteEach(session_, writes);
  for (const DriveReading& done : todo) {
    if (done.ok) prepared_.push_back(done.node);
    for (DriveReading& r : readings) {
      if (r.node == done.node) r = done;
    }
  }
}

std::vector<DriveReading> StatusReader::Read() {
  std::vector<DriveReading> readings;
  for (uint16_t node : nodes_) {
    DriveReading r;
    r.node = node;
    r.ok = !first_pass_ || session_.up(node);
    if (!r.ok) r.error = session_.open_error(node);
    readings.push_back(r);
  }
  first_pass_ = false;
  Prepare(readings);
#define READING(field, command, prefix, kind, factor)                                          \
  ReadEach(session_, readings, command, prefix, [](const std::string& text, DriveReading& r) { \
    return Decode(text, kind, factor, &r.status.field);                                        \
  });
#include "status_readings.def"
  for (const DriveReading& r : readings) {
    if (r.ok) continue;
    prepared_.erase(std::remove(prepared_.begin(), prepared_.end(), r.node), prepared_.end());
  }
  return readings;
}

bool ReadStatusWord(Session& session, uint16_t node, uint32_t* word) {
  return session.Track(node, ReadStatusCode(node, word));
}

bool ReadPosition(Session& session, uint16_t node, int32_t* position) {
  return session.Track(node, ReadImmediatePosition(node, position));
}

std::vector<std::string> StatusNames(uint32_t word) {
  std::vector<std::string> names;
#define STATUS_BIT(mask, name) \
  if (word & (mask)) names.push_back(name);
#include "status_bits.def"
  return names;
}

std::vector<std::string> AlarmNames(uint32_t word) {
  std::vector<std::string> names;
#define ALARM_BIT(mask, name) \
  if (word & (mask)) names.push_back(name);
#include "alarm_bits.def"
  return names;
}

std::string JoinNames(const std::vector<std::string>& names, const char* none) {
  if (names.empty()) return none;
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

Json StatusRecord(const Session& session, const DriveReading& r, const std::string& time) {
  Json record{{"time", time}, {"node", r.node}, {"address", session.address(r.node)}, {"ok", r.ok}};
  if (!r.ok) {
    record["error"] = ErrorObject(r.error, session.place(r.node));
    return record;
  }
  const DriveStatus& s = r.status;
  record["status"] = s.status;
  record["status_bits"] = StatusNames(s.status);
  record["alarm"] = s.alarm;
  record["alarm_bits"] = AlarmNames(s.alarm);
  record["position"] = s.position;
  record["encoder"] = s.encoder;
  record["velocity"] = Round(s.velocity, 3);
  record["temperature"] = Round(s.temperature, 1);
  record["voltage"] = Round(s.voltage, 1);
  record["current"] = Round(s.current, 2);
  return record;
}

std::string StatusCsvHeader() {
  return "time,node,address,ok,status,status_bits,alarm,alarm_bits,position,encoder,velocity,"
         "temperature,voltage,current,error";
}

std::string StatusCsv(const Session& session, const DriveReading& r, const std::string& time) {
  std::string row = time + "," + std::to_string(r.node) + "," + session.address(r.node) + ",";
  if (!r.ok)
    return row + "false,,,,,,,,,,," + CsvField(DescribeError(r.error, session.place(r.node)));
  const DriveStatus& s = r.status;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%d,%d,%.3f,%.1f,%.1f,%.2f", s.position, s.encoder,
                s.velocity, s.temperature, s.voltage, s.current);
  return row + "true," + std::to_string(s.status) + "," +
         CsvField(JoinNames(StatusNames(s.status), "")) + "," + std::to_string(s.alarm) + "," +
         CsvField(JoinNames(AlarmNames(s.alarm), "")) + "," + numbers + ",";
}

void Outcome::Add(const DriveReading& reading) {
  Add(reading.node, reading.ok);
}

void Outcome::Add(uint16_t node, bool ok) {
  any_ok_ = any_ok_ || ok;
  if (!ok && std::find(failed_.begin(), failed_.end(), node) == failed_.end())
    failed_.push_back(node);
}

int Outcome::ExitCode() const {
  if (failed_.empty()) return kExitOk;
  return any_ok_ ? kExitPartial : kExitCommandFailed;
}

void ReportMissing(const Session& session, const Outcome& outcome) {
  if (session.json() || outcome.failed().empty()) return;
  std::string list;
  for (uint16_t node : outcome.failed())
    list += (list.empty() ? "" : ", ") + std::to_string(node) + " (" + session.address(node) + ")";
  PrintError(session.err(), "did not answer: drive " + list);
}

}  // namespace nvcli
