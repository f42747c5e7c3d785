// Whole-file reads and all-or-nothing replacement of small text files, shared by the INI
// accessor and the per-user store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nolvik {

enum class FileRead {
  kOk,       // contents read
  kMissing,  // no such file (or a missing directory on the way)
  kFailed,   // exists but is not a readable regular file, or is too large
};

// Files above this size are refused; ours hold a few kilobytes at most.
inline constexpr size_t kMaxFileSize = 16u << 20;

// Reads the regular file at `path` into `out`, refusing one above `max_size` bytes. Never
// blocks on FIFOs or devices.
FileRead ReadWholeFile(const std::string& path, std::string& out, size_t max_size = kMaxFileSize);

// The file a write to `path` replaces: a symbolic link is resolved, other paths are kept.
// False for a dangling link.
bool ResolveTarget(const std::string& path, std::string& target);

// Replaces the file at `path` with `contents`: writes a temporary file in the same
// directory, flushes it to disk and renames it into place, so that readers see either
// the old or the new contents. An existing file keeps its permission bits; a symbolic
// link is followed so that its target is replaced. A file we may not write, or one with no
// write bit at all (also when running as root), is left alone although the rename could
// replace it. False on any failure, in which case the old file
// is untouched and no temporary file remains.
bool ReplaceFile(const std::string& path, std::string_view contents);

}  // namespace nolvik
