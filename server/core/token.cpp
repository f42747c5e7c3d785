/*
 * Loads the control token from its file, makes the file when there is none, and compares tokens.
 * LoadOrCreateToken opens the path, passes the descriptor to ReadToken or CreateToken, and closes
 * it afterwards. ReadToken examines and reads through that one descriptor, so the file whose mode
 * was checked is the file that is read.
 */
#include "core/token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nolvikd {
namespace {

constexpr size_t kTokenDigits = 64;

// Call it right after the failing call, while errno still holds that call's reason.
std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool AllHex(const std::string& text) {
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

TokenResult ReadToken(int fd, const std::string& path) {
  TokenResult result;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result.error = Errno("cannot examine the token file", path);
    return result;
  }
  if (!S_ISREG(st.st_mode)) {
    result.error = "the token file " + path + " is not a regular file";
    return result;
  }
  if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) {
    result.error = "the token file " + path +
                   " may be read or written by group or others; make it mode 0600 (chmod 600)";
    return result;
  }
  // One byte more than the 65 of a valid file: a longer file reads as 66 and fails the size check
  // below.
  char buffer[kTokenDigits + 2] = {};
  ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0) {
    result.error = Errno("cannot read the token file", path);
    return result;
  }
  std::string text(buffer, static_cast<size_t>(got));
  if (text.size() != kTokenDigits + 1 || text.back() != '\n' ||
      !AllHex(text.substr(0, kTokenDigits))) {
    result.error = "the token file " + path + " must hold 64 hex digits and a newline";
    return result;
  }
  result.ok = true;
  result.token = text.substr(0, kTokenDigits);
  return result;
}

TokenResult CreateToken(int fd, const std::string& path) {
  TokenResult result;
  unsigned char bits[kTokenDigits / 2];
  size_t filled = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // until all 32 are filled.
  while (filled < sizeof bits) {
    ssize_t got = getrandom(bits + filled, sizeof bits - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.error = Errno("no random bits for the token file", path);
      return result;
    }
    filled += static_cast<size_t>(got);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  // High half first: the byte 0xa7 becomes "a7", and 32 bytes give 64 digits.
  for (unsigned char b : bits) {
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  std::string line = token + "\n";
  // The file must be on disk before the token is handed out. On failure it is removed, since a
  // partly written one would be refused at the next start.
  if (fchmod(fd, 0600) != 0 || write(fd, line.data(), line.size()) != ssize_t(line.size()) ||
      fsync(fd) != 0) {
    result.error = Errno("cannot write the token file", path);
    unlink(path.c_str());
    return result;
  }
  result.ok = true;
  result.token = token;
  return result;
}

}  // namespace

TokenResult LoadOrCreateToken(const std::string& path) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // With O_NOFOLLOW a symbolic link at the path fails with an error other than ENOENT, so it is
    // reported and not replaced.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      TokenResult result = ReadToken(fd, path);
      close(fd);
      return result;
    }
    if (errno != ENOENT) return {false, "", Errno("cannot open the token file", path)};
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      TokenResult result = CreateToken(fd, path);
      close(fd);
      return result;
    }
    if (errno != EEXIST) return {false, "", Errno("cannot create the token file", path)};
    // Another process made it between the two opens: read that one.
  }
  return {false, "", "the token file " + path + " keeps changing"};
}

// Differences are gathered over the whole length without an early exit; only a length mismatch
// returns at once. Two empty tokens do not match.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace nolvikd
