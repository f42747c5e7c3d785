/*
 * Follows the server's stream over a blocking WebSocket and keeps a running tally of what arrives.
 * The constructor connects on the caller's thread and only then starts the reader, which stamps
 * each message on arrival and hands its text on to be counted. One mutex guards the tally and the
 * last seq of each drive, which the reader and the caller share.
 */
#include "stream_client.h"

#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Tcp = asio::ip::tcp;

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The stream is built on io, so io must be declared first; it is then also destroyed last.
struct StreamClient::Connection {
  asio::io_context io;
  beast::websocket::stream<Tcp::socket> ws{io};
};

double SampleTimeSeconds(const std::string& text, double number, bool is_number) {
  // The threshold tells the units apart: 1.7e9 stays as seconds, while 1.7e12 is taken as
  // milliseconds and becomes 1.7e9.
  if (is_number) return number > 1e11 ? number / 1000.0 : number;
  // 2026-12-25T19:04:26.123456Z
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC; mktime would shift them by the local zone.
  double seconds = static_cast<double>(timegm(&tm));
  if (static_cast<size_t>(consumed) < text.size() && text[consumed] == '.') {
    double scale = 0.1;
    // Each digit weighs a tenth of the one before, so .25 adds 0.2 + 0.05; the closing Z ends the
    // loop.
    for (size_t i = consumed + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      seconds += (text[i] - '0') * scale;
      scale /= 10;
    }
  }
  return seconds;
}

StreamClient::StreamClient(const std::string& host, uint16_t port)
    : connection_(std::make_unique<Connection>()) {
  try {
    Tcp::endpoint endpoint(asio::ip::make_address(host), port);
    connection_->ws.next_layer().connect(endpoint);
    connection_->ws.handshake(host + ":" + std::to_string(port), "/api/v1/stream");
    connected_ = true;
  } catch (const std::exception& e) {
    error_ = e.what();
    return;
  }
  reader_ = std::thread([this] { Read(); });
}

StreamClient::~StreamClient() {
  stopping_ = true;
  if (connected_) {
    // Wakes the blocked read; the reader thread owns the stream otherwise.
    ::shutdown(connection_->ws.next_layer().native_handle(), SHUT_RDWR);
  }
  if (reader_.joinable()) reader_.join();
}

void StreamClient::Read() {
  beast::flat_buffer buffer;
  while (!stopping_) {
    beast::error_code ec;
    connection_->ws.read(buffer, ec);
    if (ec) return;
    // Taken before the parse and the lock, so that neither adds to the latency.
    double received = NowSeconds();
    Count(beast::buffers_to_string(buffer.data()), received);
    buffer.consume(buffer.size());
  }
}

void StreamClient::Count(const std::string& text, double received_s) {
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  std::lock_guard lock(mutex_);
  if (message.is_discarded() || !message.is_object()) {
    ++tally_.bad;
    return;
  }
  auto drives = message.find("drives");
  if (drives == message.end() || !drives->is_array()) {
    if (message.value("event", "") == "silent") ++tally_.silences;
    return;
  }
  ++tally_.messages;
  for (const auto& drive : *drives) {
    auto name = drive.find("name");
    auto seq = drive.find("seq");
    auto time = drive.find("time");
    if (name == drive.end() || seq == drive.end() || !seq->is_number_integer()) {
      ++tally_.bad;
      continue;
    }
    ++tally_.samples;
    // The first sample of a drive only sets its baseline. After seq 7, a 10 is a step of 3 and
    // adds 2 lost; a repeat or a step back adds none.
    auto [last, fresh] = last_seq_.try_emplace(name->get<std::string>(), seq->get<int64_t>());
    if (!fresh) {
      int64_t step = seq->get<int64_t>() - last->second;
      if (step > 1) tally_.lost += step - 1;
      last->second = seq->get<int64_t>();
    }
    if (time == drive.end()) continue;
    double replied =
        time->is_number()
            ? SampleTimeSeconds("", time->get<double>(), true)
            : SampleTimeSeconds(time->is_string() ? time->get<std::string>() : "", 0, false);
    // An unreadable time came back as -1: the sample counts, but without a latency.
    if (replied > 0) tally_.latency_ms.push_back((received_s - replied) * 1000.0);
  }
}

void StreamClient::Restart() {
  std::lock_guard lock(mutex_);
  tally_ = {};
  // Without this, a gap that spans the restart would count as lost.
  last_seq_.clear();
}

StreamTally StreamClient::Take() {
  std::lock_guard lock(mutex_);
  return tally_;
}

}  // namespace bench
