// Store and forward: every DATA message this node makes is appended to segment files in
// the store directory, so that after an outage of the broker (or of the primary host) the
// messages from the last moment the broker was known alive can be sent again as historical
// data, also by the next run of the program after a SIGKILL.
//
// Records are appended in time order. The directory is bounded: beyond max_bytes the oldest
// segment goes, and its records are counted as dropped. One thread owns a Spool.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nolvikd::mqtt {

struct SpoolRecord {
  uint64_t time = 0;  // ms since the epoch, the newest metric's
  std::string device;
  std::string payload;  // an encoded payload without seq
};

class Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool();

  // Takes dir (created if missing) with what earlier runs left there; appends go to a new
  // segment. False with error set when the directory cannot be used.
  bool Open(const std::string& dir, uint64_t max_bytes, std::string& error);

  void Append(const SpoolRecord& record);
  // Writes what was appended to the disk (fdatasync) if anything was; the owner calls it
  // at least once a second.
  void Sync();

  // Starts a replay of every record with time >= from that is stored now; records appended
  // later are not part of it.
  void StartReplay(uint64_t from);
  // The replay's next record; false when it is done (or none runs).
  bool NextReplay(SpoolRecord& record);
  bool replaying() const { return replay_.active; }

  // Removes whole segments whose newest record is older than before (never the one being
  // appended to, nor one a replay still needs).
  void Trim(uint64_t before);

  uint64_t dropped() const { return dropped_; }
  uint64_t bytes() const { return total_bytes_; }
  const std::string& last_error() const { return last_error_; }

 private:
  struct Segment {
    uint64_t number = 0;
    uint64_t bytes = 0;
    uint64_t records = 0;
    uint64_t newest = 0;
  };

  std::string PathOf(uint64_t number) const;
  void Scan(Segment& segment);
  void StartSegment();
  void DropOldest();
  void RemoveSegment(size_t index);

  std::string dir_;
  uint64_t max_bytes_ = 0;
  uint64_t segment_bytes_ = 0;
  std::deque<Segment> segments_;  // oldest first; the last is being appended to
  int fd_ = -1;
  bool dirty_ = false;
  uint64_t total_bytes_ = 0;
  uint64_t dropped_ = 0;
  std::string last_error_;

  struct Replay {
    bool active = false;
    uint64_t from = 0;
    uint64_t segment = 0;      // number of the segment being read
    uint64_t offset = 0;       // next record's offset in it
    uint64_t end_segment = 0;  // the replay ends at end_offset of this segment
    uint64_t end_offset = 0;
    int fd = -1;
  } replay_;
};

}  // namespace nolvikd::mqtt
