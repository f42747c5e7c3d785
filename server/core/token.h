// The control token: 64 hex digits and a newline in a file only its owner may read, made at
// the first start from 256 random bits.
#pragma once

#include <string>

namespace nolvikd {

struct TokenResult {
  bool ok = false;
  std::string token;  // the 64 digits, without the newline
  std::string error;
};

// Reads the token file, or creates it when it does not exist (O_EXCL, mode 0600). A file that
// group or others may read or write, or that holds anything but the token, is refused.
TokenResult LoadOrCreateToken(const std::string& path);

// Compares in time independent of where the texts differ.
bool SameToken(const std::string& a, const std::string& b);

}  // namespace nolvikd
