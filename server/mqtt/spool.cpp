/*
 * Keeps records in a bounded series of append-only, checksummed segment files and reads them back
 * for a replay. Open lists the segments it finds, lowest number first, and starts a fresh one;
 * Append writes to the last segment, rolls over when that is full and drops from the front when
 * the total grows too large. StartReplay fixes an end point, and NextReplay walks towards it
 * through a descriptor of its own, finding segments by number because the list may shrink between
 * calls. While fd_ is open, the last entry of segments_ describes its file.
 */
#include "mqtt/spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace nolvikd::mqtt {
namespace {

constexpr uint32_t kMagic = 0x4E56534Bu;
// magic, body length, checksum; the body: time, device length, device, payload.
constexpr size_t kHeader = 12;
// Applied on both sides: Append writes no larger body, and ReadRecord checks the length before
// allocating, so a damaged length field cannot ask for gigabytes.
constexpr size_t kMaxBody = 16 * 1024 * 1024;

uint32_t Checksum(std::string_view bytes) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : bytes) {
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and alter
    // the upper bits of the hash.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

template <typename T>
void Put(std::string& out, T value) {
  // Native byte order goes to the disk, so the files suit only machines of the same endianness.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
T Take(const char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

bool ReadAll(int fd, char* data, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, data, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// Reads the record at offset; its size in bytes, or 0 for a missing or damaged one (a
// power cut may leave the last record half written).
size_t ReadRecord(int fd, uint64_t offset, SpoolRecord& record) {
  char header[kHeader];
  if (!ReadAll(fd, header, kHeader, offset)) return 0;
  const auto length = Take<uint32_t>(header + 4);
  // The smallest body is 10 bytes: 8 of time and 2 of device length, with device and payload both
  // empty.
  if (Take<uint32_t>(header) != kMagic || length < 10 || length > kMaxBody) return 0;
  std::string body(length, '\0');
  if (!ReadAll(fd, body.data(), length, offset + kHeader)) return 0;
  if (Checksum(body) != Take<uint32_t>(header + 8)) return 0;
  const auto device_length = Take<uint16_t>(body.data() + 8);
  // With length 20 the device may take at most 10 bytes. A larger value would put the payload's
  // start past the end of body, and assign would throw std::out_of_range.
  if (10u + device_length > length) return 0;
  record.time = Take<uint64_t>(body.data());
  record.device.assign(body, 10, device_length);
  record.payload.assign(body, 10 + device_length);
  // A 3-byte device and a 20-byte payload give a body of 8 + 2 + 3 + 20 = 33 bytes and a record of
  // 45, the distance to the next record.
  return kHeader + length;
}

}  // namespace

Spool::~Spool() {
  Sync();
  if (fd_ >= 0) ::close(fd_);
  if (replay_.fd >= 0) ::close(replay_.fd);
}

std::string Spool::PathOf(uint64_t number) const {
  char name[40];
  // Twenty digits hold any uint64_t. Without the slash the name has 8 + 20 + 6 = 34 characters,
  // the length Open looks for.
  std::snprintf(name, sizeof name, "/segment-%020llu.spool",
                static_cast<unsigned long long>(number));
  return dir_ + name;
}

bool Spool::Open(const std::string& dir, uint64_t max_bytes, std::string& error) {
  dir_ = dir;
  max_bytes_ = std::max<uint64_t>(max_bytes, 64 * 1024);
  // A limit of 1 MiB gives segments of 128 KiB. A limit of 0 is raised to 64 KiB, whose eighth is
  // below the floor, so segments get 16 KiB.
  segment_bytes_ = std::max<uint64_t>(max_bytes_ / 8, 16 * 1024);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  std::vector<uint64_t> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    unsigned long long number = 0;
    if (std::sscanf(name.c_str(), "segment-%20llu.spool", &number) == 1 && name.size() == 34) {
      numbers.push_back(number);
    }
  }
  if (ec) {
    error = dir + ": " + ec.message();
    return false;
  }
  // Directory order is unspecified, while dropping from the front and numbering from the back both
  // rely on ascending numbers.
  std::sort(numbers.begin(), numbers.end());
  for (const uint64_t number : numbers) {
    Segment segment{number};
    Scan(segment);
    segments_.push_back(segment);
    total_bytes_ += segment.bytes;
  }
  // Old segments are not appended to: reading stops at a half-written tail, so records placed
  // behind one would be unreachable.
  StartSegment();
  if (fd_ < 0) {
    error = last_error_;
    return false;
  }
  return true;
}

void Spool::Scan(Segment& segment) {
  const int fd = ::open(PathOf(segment.number).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  SpoolRecord record;
  uint64_t offset = 0;
  while (const size_t size = ReadRecord(fd, offset, record)) {
    offset += size;
    ++segment.records;
    segment.newest = std::max(segment.newest, record.time);
  }
  ::close(fd);
  // Counts only the readable records from the start; a file that cannot be opened keeps zeros but
  // stays in the list.
  segment.bytes = offset;
}

void Spool::StartSegment() {
  if (fd_ >= 0) {
    Sync();
    ::close(fd_);
    fd_ = -1;
  }
  const uint64_t number = segments_.empty() ? 1 : segments_.back().number + 1;
  fd_ = ::open(PathOf(number).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    last_error_ = PathOf(number) + ": " + std::strerror(errno);
    return;
  }
  segments_.push_back(Segment{number});
}

void Spool::Append(const SpoolRecord& record) {
  if (fd_ < 0) return;
  std::string body;
  Put<uint64_t>(body, record.time);
  // The length field has 16 bits, so a longer device name is cut to 65535 bytes to keep the field
  // and the stored bytes in agreement.
  const auto device_length = static_cast<uint16_t>(std::min<size_t>(record.device.size(), 65535));
  Put<uint16_t>(body, device_length);
  body.append(record.device, 0, device_length);
  body.append(record.payload);
  if (body.size() > kMaxBody) return;
  std::string bytes;
  Put<uint32_t>(bytes, kMagic);
  Put<uint32_t>(bytes, static_cast<uint32_t>(body.size()));
  Put<uint32_t>(bytes, Checksum(body));
  bytes += body;
  // One write per record: a SIGKILL leaves whole records behind.
  if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    last_error_ = PathOf(segments_.back().number) + ": " + std::strerror(errno);
    return;
  }
  dirty_ = true;
  Segment& current = segments_.back();
  current.bytes += bytes.size();
  ++current.records;
  current.newest = std::max(current.newest, record.time);
  total_bytes_ += bytes.size();
  // Tested after the write, so a segment may pass its limit by part of a record. Rolling over
  // before the loop below makes the full segment droppable too: with a 64 KiB bound, a 100 KiB
  // record is removed at once and counted as dropped.
  if (current.bytes >= segment_bytes_) StartSegment();
  while (total_bytes_ > max_bytes_ && segments_.size() > 1) DropOldest();
}

void Spool::Sync() {
  if (fd_ >= 0 && dirty_) ::fdatasync(fd_);
  dirty_ = false;
}

void Spool::RemoveSegment(size_t index) {
  const Segment segment = segments_[index];
  ::unlink(PathOf(segment.number).c_str());
  // The minimum keeps the unsigned total from wrapping below zero.
  total_bytes_ -= std::min(total_bytes_, segment.bytes);
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(index));
}

void Spool::DropOldest() {
  // Trim calls RemoveSegment directly, so records it removes do not enter this count.
  dropped_ += segments_.front().records;
  RemoveSegment(0);
}

void Spool::Trim(uint64_t before) {
  // A segment whose newest record equals before stays. With a replay in segment 5, segments 3 and
  // 4 may go, but 5 and later ones are kept.
  while (segments_.size() > 1 && segments_.front().newest < before &&
         !(replay_.active && segments_.front().number >= replay_.segment)) {
    RemoveSegment(0);
  }
}

void Spool::StartReplay(uint64_t from) {
  if (replay_.fd >= 0) ::close(replay_.fd);
  replay_ = Replay{};
  Sync();
  // Segments wholly older than from are skipped unread.
  size_t first = 0;
  while (first + 1 < segments_.size() && segments_[first].newest < from) ++first;
  if (segments_.empty()) return;
  replay_.active = true;
  replay_.from = from;
  replay_.segment = segments_[first].number;
  // The end is a segment number and a byte offset, so anything appended afterwards lies beyond it
  // even if it goes into the same file.
  replay_.end_segment = segments_.back().number;
  replay_.end_offset = segments_.back().bytes;
}

bool Spool::NextReplay(SpoolRecord& record) {
  while (replay_.active) {
    const bool last = replay_.segment == replay_.end_segment;
    if (replay_.fd < 0) {
      replay_.fd = ::open(PathOf(replay_.segment).c_str(), O_RDONLY | O_CLOEXEC);
    }
    size_t size = 0;
    if (replay_.fd >= 0 && !(last && replay_.offset >= replay_.end_offset)) {
      size = ReadRecord(replay_.fd, replay_.offset, record);
    }
    // Zero also stands for a failed open or a damaged record, in which case the rest of that
    // segment is skipped.
    if (size == 0) {
      // This segment is done (or was dropped meanwhile): on to the next one that exists.
      if (replay_.fd >= 0) ::close(replay_.fd);
      replay_.fd = -1;
      replay_.offset = 0;
      auto next = std::find_if(segments_.begin(), segments_.end(),
                               [&](const Segment& s) { return s.number > replay_.segment; });
      // If the replay is in 4, ends in 7 and 5 was dropped, it goes on with 6. If 5 to 7 are all
      // gone, the next is 8, past the end, and the replay finishes.
      if (last || next == segments_.end() || next->number > replay_.end_segment) {
        replay_.active = false;
        return false;
      }
      replay_.segment = next->number;
      continue;
    }
    replay_.offset += size;
    // A segment can hold records older than from, since whole segments are chosen by their newest;
    // those are read past here.
    if (record.time >= replay_.from) return true;
  }
  return false;
}

}  // namespace nolvikd::mqtt
