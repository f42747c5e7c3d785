// Where the drives come from when --drive names none: the NOLVIK_DRIVES variable, then the
// per-user file cli.conf; and the check that every drive is an IPv4 address.
#pragma once

#include <string>

#include "session.h"

namespace nvcli {

inline constexpr char kDrivesVariable[] = "NOLVIK_DRIVES";

// What the command line set itself; the rest may come from the environment or the file.
struct GivenOptions {
  bool drives = false;
  bool mode = false;  // --tcp or --udp
  bool timeout = false;
};

// ${XDG_CONFIG_HOME:-$HOME/.config}/nolvik/cli.conf; empty when neither variable is set.
std::string ConfigPath();

// Completes `options` (--drive over NOLVIK_DRIVES over the file; options over the file) and
// replaces every drive by its IPv4 address. False with the reason in `error`.
bool CompleteOptions(GlobalOptions& options, const GivenOptions& given, std::string* error);

// An IPv4 address in dotted form, or a host name resolved to one.
bool ResolveDrive(const std::string& text, std::string* address, std::string* error);

}  // namespace nvcli
