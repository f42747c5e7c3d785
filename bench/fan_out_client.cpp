/*
 * Sends one frame to all drives from a single thread and gathers the replies with poll, one socket
 * per drive. Connect builds the full set of clients or none; RoundTrip then keeps a list of those
 * still waiting and shrinks it as they finish.
 */
#include "fan_out_client.h"

#include <poll.h>

#include <chrono>

namespace bench {

std::unique_ptr<FanOutClient> FanOutClient::Connect(const std::vector<std::string>& addresses,
                                                    Mode mode) {
  auto out = std::make_unique<FanOutClient>();
  for (const std::string& address : addresses) {
    auto client = RawClient::Connect(address, mode, false);
    if (!client) return nullptr;
    out->clients_.push_back(std::move(client));
  }
  return out;
}

int FanOutClient::RoundTrip(std::string_view frame, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  std::vector<pollfd> waiting;
  std::vector<RawClient*> owners;
  for (auto& c : clients_) {
    // A drive whose send fails is not waited for and lowers the returned count.
    if (!c->Send(frame)) continue;
    waiting.push_back({c->fd(), POLLIN, 0});
    owners.push_back(c.get());
  }
  int answered = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!waiting.empty()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) break;
    // The remaining time was cut to whole milliseconds: with 0.4 ms left it is 0, and the added
    // one makes poll sleep instead of spinning.
    if (::poll(waiting.data(), waiting.size(), static_cast<int>(left.count()) + 1) < 0) break;
    // Backwards, because an erase moves only the entries behind i, which have been visited.
    // waiting and owners must lose the same index to stay paired.
    for (size_t i = waiting.size(); i-- > 0;) {
      if (waiting[i].revents == 0) continue;
      RawClient::Progress p = owners[i]->ReadAvailable();
      // Part of a reply has come; the socket stays in the list for the rest.
      if (p == RawClient::Progress::kPending) continue;
      // Any other outcome drops the drive without counting it.
      if (p == RawClient::Progress::kDone) ++answered;
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  return answered;
}

}  // namespace bench
