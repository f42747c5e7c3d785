// The measures of one benchmark run; each adds its rows to the report.
#pragma once

#include <string>

#include "options.h"
#include "report.h"

namespace bench {

// The raw socket floors, by how the client waits for the reply.
inline constexpr const char* kFloorNames[] = {"blocking recv", "busy-poll recv",
                                              "busy-poll recv, epoll sleeper"};

// Raw socket floor and library round trips, interleaved, UDP and TCP, on drive 1.
void MeasureRoundTrips(const Options& options, Report& report);
// The simulated drive's own reply path, without sockets.
void MeasureSimulatedDrive(const Options& options, Report& report);
// Threads = drives, each commanding its own drive: commands per second.
void MeasureConcurrency(const Options& options, Report& report);
// Open and Close time against the number of reachable drives.
void MeasureOpenClose(const Options& options, Report& report);
// Memory added per opened drive, and the kit's threads, each Open in a fresh child process.
void MeasureMemory(Report& report);
// The child's side of MeasureMemory (--measure-memory udp:N or tcp:N); prints one line.
int MeasureOneOpen(const std::string& target);
// Many drives answering after a fixed delay: one thread in the default mode, one thread per
// drive in parallel mode, one NolvikExecuteMany, and the fan-out client; plus one silent drive.
void MeasureSweep(const Options& options, Report& report);
// nolvikd polling simulated drives, watched over WebSocket, against a bare poll loop.
void MeasureServer(const Options& options, Report& report);
// nolvikd as a Sparkplug B edge node against mosquitto (sparkplug_section.cpp).
void MeasureSparkplug(const Options& options, Report& report);
// Ten nolvikd edge nodes of 16 drives against one mosquitto: births, cross-talk, DATA rates.
void MeasureSparkplugFleet(Report& report);
// The targets, judged from the rows above; only the sweep's with `sweep_only`, only the
// server's and Sparkplug's with `server_only`, only Sparkplug's with `sparkplug_only`.
void JudgeTargets(Report& report, bool sweep_only = false, bool server_only = false,
                  bool sparkplug_only = false);

}  // namespace bench
