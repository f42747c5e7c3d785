/*
 * Keeps one decimal number in a text file; NextBdSeq only works out the following value, so until
 * KeepBdSeq stores it the same number comes out again.
 */
#include "mqtt/bdseq.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace nolvikd::mqtt {

uint8_t NextBdSeq(const std::string& dir) {
  std::ifstream in(dir + "/bdseq");
  int last = -1;
  // 255 gives 256 % 256 = 0; a missing file, other text or a number out of range also gives 0.
  if (in >> last && last >= 0 && last <= 255) return static_cast<uint8_t>((last + 1) % 256);
  return 0;
}

bool KeepBdSeq(const std::string& dir, uint8_t value, std::string& error) {
  const std::string path = dir + "/bdseq";
  // Written beside and renamed, so a crash leaves the old value or the new one.
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = std::to_string(value) + "\n";
  // Without fsync before the rename, a crash could leave the new name on a file whose text never
  // reached the disk.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nolvikd::mqtt
