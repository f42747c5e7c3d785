// The exit codes of the command-line tool; --help lists them.
#pragma once

namespace nvcli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitCommandFailed = 1;  // a drive refused or did not answer
inline constexpr int kExitUsage = 2;          // bad arguments
inline constexpr int kExitOpenFailed = 3;     // the connections could not be opened
inline constexpr int kExitLocal = 4;          // a local failure: simulated drives, terminal, trace
inline constexpr int kExitPartial = 5;        // some drives answered, others did not
inline constexpr int kExitInterrupted = 130;  // Ctrl-C stopped the demo's move

inline constexpr char kExitCodeHelp[] =
    "Exit codes:\n"
    "  0    success\n"
    "  1    a drive refused a command or did not answer (the error is printed)\n"
    "  2    bad arguments, an address that is not one, a bad cli.conf\n"
    "  3    the connections to the drives could not be opened\n"
    "  4    local failure (simulated drives could not start, no terminal, no capture file)\n"
    "  5    ping, status, monitor: some drives answered, others did not (each is marked)\n"
    "  130  demo: stopped with Ctrl-C (the drives were stopped)\n";

}  // namespace nvcli
