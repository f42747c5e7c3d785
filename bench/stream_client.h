// One WebSocket client of nolvikd's stream (GET /api/v1/stream) on a thread of its own: it
// counts the period messages, the samples lost (gaps in each drive's seq) and how long each
// sample took from its reply to its arrival here (same host, same clock).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct StreamTally {
  long messages = 0;  // period messages
  long samples = 0;   // drive entries in them
  long lost = 0;      // seq values skipped between two samples of one drive
  long bad = 0;       // messages that did not parse
  long silences = 0;  // "silent" events: a drive stopped answering
  std::vector<double> latency_ms;
};

class StreamClient {
 public:
  // Connects and starts reading; ok() says whether the upgrade succeeded.
  StreamClient(const std::string& host, uint16_t port);
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  bool ok() const { return connected_; }
  const std::string& error() const { return error_; }
  // Starts counting from now on (what came before is warm-up).
  void Restart();
  // What was counted since Restart.
  StreamTally Take();

 private:
  struct Connection;
  void Read();
  void Count(const std::string& text, double received_s);

  std::unique_ptr<Connection> connection_;
  bool connected_ = false;
  std::string error_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  StreamTally tally_;
  std::map<std::string, int64_t> last_seq_;
  std::thread reader_;
};

// A sample's time as the server writes it, in seconds since the epoch: a number (seconds,
// or milliseconds when it is that large) or an ISO 8601 UTC text; negative when neither.
double SampleTimeSeconds(const std::string& text, double number, bool is_number);

}  // namespace bench
