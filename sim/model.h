// What a drive answers: maps one request to its reply bytes. All command handling lives here,
// apart from the networking and from scripted replies.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/motion_model.h"
#include "sim/wire.h"

namespace nolvik::sim {

class Model {
 public:
  // Ping reply word of a drive that was not told otherwise.
  static constexpr uint32_t kDefaultPingWord = 0x00010000;

  // The address seeds the default hardware address: 02-00 and the four address bytes.
  explicit Model(const std::string& address);
  ~Model();

  // The complete reply (framing included), or nothing when the drive stays silent.
  std::optional<std::string> Respond(const Request& request);
  // Every request the drive receives, answered or not, feeds the believable drive's
  // watchdog; one that comes after the watchdog's time-out finds the motion stopped.
  void Hear();
  // The believable drive's motion now, as the next request would find it, without being a
  // request; nothing for the plain parameter store.
  struct Motion {
    uint32_t status = 0;
    double position = 0;  // steps
    double velocity = 0;  // steps per second
  };
  std::optional<Motion> Observe();
  // Raises bits of the believable drive's alarm word ("AL") as a fault of its own would;
  // false for the plain parameter store, whose word is set with set_param("AL", ...).
  bool RaiseAlarm(uint32_t bits);

  void set_param(const std::string& key, const std::string& value);
  std::optional<std::string> param(const std::string& key) const;
  void set_default_reply(std::optional<std::string> text);
  void set_ping_reply(uint32_t word, std::array<uint8_t, 6> hw);
  // Switches the believable drive on (moves take time, readings follow, replies follow
  // "PR" and "IF", malformed commands are refused) or back to the plain parameter store.
  void set_realistic(bool on);

 private:
  std::optional<std::string> RespondVexl(const std::string& command);
  std::optional<std::string> RespondStore(const std::string& command, bool strict);
  std::string PingReply() const;

  const std::string address_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> params_;
  std::optional<std::string> default_reply_;
  uint32_t ping_word_ = kDefaultPingWord;
  std::array<uint8_t, 6> hw_{};
  std::unique_ptr<MotionModel> motion_;
};

}  // namespace nolvik::sim
