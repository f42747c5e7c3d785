#include "sim/model.h"

#include <arpa/inet.h>

#include <charconv>

#include "sim/catalogue_params.h"
#include "sim/motion_replies.h"

namespace nolvik::sim {
namespace {

constexpr char kUnknownCommand[] = "?1";
constexpr size_t kCodeLength = 2;
using Clock = MotionModel::Clock;

void AppendBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

uint32_t AddressValue(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return 0;
  return ntohl(parsed.s_addr);
}

bool IsNumber(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Model::Model(const std::string& address) : address_(address) {
  LoadCatalogueParams(params_);
  SeedStatusParams(params_);
  uint32_t ip = AddressValue(address);
  hw_ = {0x02,
         0x00,
         static_cast<uint8_t>(ip >> 24),
         static_cast<uint8_t>(ip >> 16),
         static_cast<uint8_t>(ip >> 8),
         static_cast<uint8_t>(ip)};
}

Model::~Model() = default;

std::optional<std::string> Model::Respond(const Request& request) {
  if (request.framed) {
    std::optional<std::string> text = RespondVexl(request.command);
    if (!text) return std::nullopt;
    return Frame(*text);
  }
  if (IsPing(request.bytes)) return PingReply();
  // The wake-up request is answered with its own three bytes.
  if (IsWakeUp(request.bytes)) return request.bytes.substr(0, 3);
  return std::nullopt;
}

void Model::Hear() {
  std::lock_guard lock(mutex_);
  if (motion_) motion_->Hear(params_, Clock::now());
}

std::optional<Model::Motion> Model::Observe() {
  std::lock_guard lock(mutex_);
  if (!motion_) return std::nullopt;
  Clock::time_point now = Clock::now();
  motion_->Watch(params_, now);
  Axis& axis = motion_->axis();
  axis.Advance(now);
  return Motion{axis.status(), axis.sample().position, axis.sample().velocity};
}

bool Model::RaiseAlarm(uint32_t bits) {
  std::lock_guard lock(mutex_);
  if (!motion_) return false;
  motion_->RaiseAlarm(bits, params_, Clock::now());
  return true;
}

std::optional<std::string> Model::RespondVexl(const std::string& command) {
  std::lock_guard lock(mutex_);
  if (!motion_) {
    // "AL1" reads a word of its own, not a write to "AL".
    if (auto word = AlarmWordReply(params_, command)) return *word;
    if (auto stored = RespondStore(command, false)) return stored;
    if (IsAcknowledgedMotionCommand(command)) return "%";
    return default_reply_.value_or(kUnknownCommand);
  }
  std::optional<std::string> reply = motion_->Respond(command, params_, Clock::now());
  if (!reply) reply = RespondStore(command, true);
  if (reply) return MotionModel::Shape(*reply, params_);
  const char* fallback = IsAcknowledgedMotionCommand(command) ? "%" : kUnknownCommand;
  return MotionModel::Shape(fallback, params_);
}

// A command equal to a key reads it; a longer one starting with a key writes the rest. The
// strict store (the believable drive) refuses text where a number belongs.
std::optional<std::string> Model::RespondStore(const std::string& command, bool strict) {
  auto exact = params_.find(command);
  if (exact == params_.end()) exact = params_.find(CatalogueKey(command));
  if (exact != params_.end()) return exact->first + "=" + exact->second;
  if (IsCatalogueCommand(command)) return "%";
  // A write goes to the longest key in front of its value: "HV21.500" sets "HV2".
  for (size_t n = command.size(); n-- > kCodeLength;) {
    auto key = params_.find(CatalogueKey(command.substr(0, n)));
    if (key == params_.end()) continue;
    std::string value = command.substr(n);
    if (strict && IsNumber(key->second) && !IsNumber(value)) return MotionModel::kBadValue;
    key->second = std::move(value);
    return "%";
  }
  return std::nullopt;
}

// Header, word, hardware address, then the drive's IPv4 address and two zero bytes, so that
// the reply is longer than the 12 bytes a host decodes.
std::string Model::PingReply() const {
  std::lock_guard lock(mutex_);
  std::string reply;
  reply += kFrameStart;
  reply += kRawPing;
  AppendBigEndian(reply, ping_word_, 4);
  for (uint8_t b : hw_) reply += static_cast<char>(b);
  AppendBigEndian(reply, AddressValue(address_), 4);
  AppendBigEndian(reply, 0, 2);
  return reply;
}

void Model::set_param(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  params_[key] = value;
}

std::optional<std::string> Model::param(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = params_.find(key);
  if (it == params_.end()) return std::nullopt;
  return it->second;
}

void Model::set_default_reply(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  default_reply_ = std::move(text);
}

void Model::set_realistic(bool on) {
  std::lock_guard lock(mutex_);
  if (!on) {
    motion_.reset();
    return;
  }
  if (motion_) return;
  motion_ = std::make_unique<MotionModel>(hw_[4] * 256u + hw_[5], Clock::now());
}

void Model::set_ping_reply(uint32_t word, std::array<uint8_t, 6> hw) {
  std::lock_guard lock(mutex_);
  ping_word_ = word;
  hw_ = hw;
}

}  // namespace nolvik::sim
