/*
 * Reads the state of several drives in passes and turns it into text, JSON and CSV.
 * StatusReader::Read makes one DriveReading per node, prepares the drives that need it, then takes
 * the fields one after another; the ok flag of a reading decides whether its drive is still asked.
 * A failure stays in the reading with its error, so the other drives are unaffected. The
 * formatting functions work on finished readings, and Outcome gathers the results of one or more
 * passes into an exit code.
 */
#include "drive_status.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "each_drive.h"
#include "exit_codes.h"
#include "nolvik.h"

namespace nvcli {
namespace {

// The library's readings a status pass takes, in this order, and where each value goes.
struct StatusField {
  const char* reading;
  // Every value arrives as a double, which holds any 32-bit word exactly, so the casts in the
  // table lose no status or alarm bits.
  void (*store)(DriveStatus& status, double value);
};

// A new entry here also needs a member in DriveStatus, and a place in StatusRecord,
// StatusCsvHeader and StatusCsv to be shown.
constexpr StatusField kFields[] = {
    {"status", [](DriveStatus& s, double v) { s.status = static_cast<uint32_t>(v); }},
    {"alarm", [](DriveStatus& s, double v) { s.alarm = static_cast<uint32_t>(v); }},
    {"position", [](DriveStatus& s, double v) { s.position = static_cast<int32_t>(v); }},
    {"encoder", [](DriveStatus& s, double v) { s.encoder = static_cast<int32_t>(v); }},
    {"velocity", [](DriveStatus& s, double v) { s.velocity = v; }},
    {"temperature", [](DriveStatus& s, double v) { s.temperature = v; }},
    {"voltage", [](DriveStatus& s, double v) { s.voltage = v; }},
    {"current", [](DriveStatus& s, double v) { s.current = v; }},
};

double Round(double value, int decimals) {
  // For example, 1.23456 with three decimals becomes 1234.56, then 1235, then 1.235.
  double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::string CsvField(const std::string& text) {
  // Text without a comma, quote or newline stays bare. Otherwise it is wrapped in quotes and inner
  // quotes are doubled: a"b becomes "a""b".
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

uint32_t StatusMask(const char* name) {
  NolvikBitInfo bit{};
  for (int32_t i = 0; NolvikGetStatusBitInfo(i, &bit) == 1; ++i) {
    if (std::strcmp(bit.name, name) == 0) return bit.mask;
  }
  // An unknown name gives an empty mask, which matches no status word.
  return 0;
}

namespace {

// One reading from every drive still without a failure in this pass, converted by the
// library. A drive whose command or value failed carries that error from then on.
void ReadEach(Session& session, std::vector<DriveReading>& readings, const StatusField& field) {
  const int32_t index = NolvikFindReading(field.reading);
  NolvikReadingInfo info{};
  if (NolvikGetReadingInfo(index, &info) != 1) return;
  std::vector<Exchange> exchanges;
  // Holds one exchange per drive that is still ok, in the order of the readings. With nodes 1, 2
  // and 3 and node 2 failed, the second exchange belongs to node 3.
  for (const DriveReading& r : readings) {
    if (r.ok) exchanges.push_back({r.node, info.command, info.prefix});
  }
  if (exchanges.empty()) return;
  ExecuteEach(session, exchanges);
  size_t next = 0;
  for (DriveReading& r : readings) {
    if (!r.ok) continue;
    // The index advances only for drives that were asked. This loop must therefore skip exactly
    // the drives the first one skipped; r.ok changes only after its exchange has been used.
    Exchange& e = exchanges[next++];
    double value = 0;
    if (e.ok && NolvikConvertReading(index, e.reply.c_str(), &value) != 1) {
      // A reply that cannot be converted is treated like a failed command. The reply is added to
      // the error so that the message can show it.
      e.ok = false;
      e.error = TakeThreadError();
      e.error.reply = e.reply;
    }
    if (e.ok) field.store(r.status, value);
    r.ok = e.ok;
    r.error = e.error;
  }
}

}  // namespace

// SetCommParam stops at the first silent drive; here each drive is prepared on its own by
// the library, the drives at the same time.
void StatusReader::Prepare(std::vector<DriveReading>& readings) {
  std::vector<uint16_t> todo;
  for (const DriveReading& r : readings) {
    // Drives that already failed are left out, and so are those prepared in an earlier pass; a
    // pass without new or returning drives sends no preparation.
    if (r.ok && std::find(prepared_.begin(), prepared_.end(), r.node) == prepared_.end())
      todo.push_back(r.node);
  }
  if (todo.empty()) return;
  struct Prepared {
    int32_t result = 0;
    LastError error;
  };
  // The work on each drive touches no shared state: its result and error travel back in a
  // Prepared, and the session is updated afterwards in the loop below.
  std::vector<Prepared> done = OnEachDrive(todo, [](uint16_t node) {
    Prepared p;
    p.result = NolvikPrepareDrive(node);
    if (p.result != 1) p.error = TakeThreadError();
    return p;
  });
  for (size_t k = 0; k < todo.size(); ++k) {
    const bool ok = session_.Track(todo[k], done[k].result);
    if (ok) prepared_.push_back(todo[k]);
    for (DriveReading& r : readings) {
      if (r.node != todo[k] || ok) continue;
      r.ok = false;
      r.error = done[k].error;
    }
  }
}

std::vector<DriveReading> StatusReader::Read() {
  std::vector<DriveReading> readings;
  for (uint16_t node : nodes_) {
    DriveReading r;
    r.node = node;
    // Only the first pass trusts the state from Open; later passes start every drive as ok and let
    // the commands show whether it answers.
    r.ok = !first_pass_ || session_.up(node);
    if (!r.ok) r.error = session_.open_error(node);
    readings.push_back(r);
  }
  first_pass_ = false;
  Prepare(readings);
  // One field is read from all the drives before the next field, so the values of one field are
  // taken close together.
  for (const StatusField& field : kFields) ReadEach(session_, readings, field);
  for (const DriveReading& r : readings) {
    if (r.ok) continue;
    // Forgetting a failed drive makes the next pass prepare it again before reading.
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
  NolvikBitInfo bit{};
  for (int32_t i = 0; NolvikGetStatusBitInfo(i, &bit) == 1; ++i) {
    // Bits that the library has no name for are left out here; the raw word still carries them.
    if (word & bit.mask) names.push_back(bit.name);
  }
  return names;
}

std::vector<std::string> AlarmNames(uint32_t word) {
  std::vector<std::string> names;
  // The bits of the alarm word a status pass reads (the main one).
  NolvikReadingInfo alarm{};
  if (NolvikGetReadingInfo(NolvikFindReading("alarm"), &alarm) != 1) return names;
  NolvikBitInfo bit{};
  for (int32_t i = 0; NolvikGetAlarmBitInfo(i, &bit) == 1; ++i) {
    // The library's table spans several alarm words, and the mask alone does not tell which one it
    // belongs to, so the word is compared as well.
    if (std::strcmp(bit.word, alarm.command) == 0 && (word & bit.mask)) names.push_back(bit.name);
  }
  return names;
}

std::string JoinNames(const std::vector<std::string>& names, const char* none) {
  // The caller chooses what stands for no names: the demo's table passes a dash, the CSV row an
  // empty text.
  if (names.empty()) return none;
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

Json StatusRecord(const Session& session, const DriveReading& r, const std::string& time) {
  Json record{{"time", time}, {"node", r.node}, {"address", session.address(r.node)}, {"ok", r.ok}};
  // A failed record has an error and no value fields, so a reader of the JSON must look at ok
  // first.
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

// Both kinds of row must keep the 15 columns of StatusCsvHeader. The error is the last one, which
// is why a good row ends in a comma.
std::string StatusCsv(const Session& session, const DriveReading& r, const std::string& time) {
  std::string row = time + "," + std::to_string(r.node) + "," + session.address(r.node) + ",";
  if (!r.ok) return row + "false,,,,,,,,,,," + CsvField(FailureText(r.error));
  const DriveStatus& s = r.status;
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, "%d,%d,%.3f,%.1f,%.1f,%.2f", s.position, s.encoder,
                s.velocity, s.temperature, s.voltage, s.current);
  return row + "true," + std::to_string(s.status) + "," +
         CsvField(JoinNames(StatusNames(s.status), "")) + "," + std::to_string(s.alarm) + "," +
         CsvField(JoinNames(AlarmNames(s.alarm), "")) + "," + numbers + ",";
}

std::string FailureText(const LastError& error) {
  // The commands of a pass are the tool's own (the preparation, the readings): a silent
  // drive is said to be silent, not quoted with one of them.
  if (error.code == NOLVIK_E_NO_RESPONSE)
    return "the drive did not answer (error " + std::to_string(error.code) + ")";
  return "failed: " + DescribeError(error, {});
}

void Outcome::Add(const DriveReading& reading) {
  Add(reading.node, reading.ok);
}

void Outcome::Add(uint16_t node, bool ok) {
  any_ok_ = any_ok_ || ok;
  // A node is listed once however many passes it fails. It stays listed if it answers later, so
  // over several passes one drive alone can lead to kExitPartial.
  if (!ok && std::find(failed_.begin(), failed_.end(), node) == failed_.end())
    failed_.push_back(node);
}

int Outcome::ExitCode() const {
  // An outcome to which nothing was added also counts as success.
  if (failed_.empty()) return kExitOk;
  return any_ok_ ? kExitPartial : kExitCommandFailed;
}

void ReportMissing(const Session& session, const Outcome& outcome) {
  // With JSON output the failures are already in the records, so nothing is added on stderr.
  if (session.json() || outcome.failed().empty()) return;
  std::string list;
  for (uint16_t node : outcome.failed())
    list += (list.empty() ? "" : ", ") + std::to_string(node) + " (" + session.address(node) + ")";
  PrintError(session.err(), "did not answer: drive " + list);
}

}  // namespace nvcli
