// What a stream client may say, and what it has asked for: auth, subscribe, lease, jog,
// jog-stop, stop, stop-all (docs/api/stream.md).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "http/shared.h"

namespace nolvikd::web {

class StreamMessages {
 public:
  using Send = std::function<void(std::string)>;  // from any thread
  StreamMessages(Shared& shared, std::string ip, std::string label);
  void set_send(Send send) { send_ = std::move(send); }
  const std::string& label() const { return label_; }
  const StreamFilter& filter() const { return filter_; }

  void Handle(const std::string& text);
  void Reject(int code, const std::string& description, const std::string& request = "");
  // Whether this period goes to the client, and its message when it has a filter.
  bool Wants(const Snapshot& snapshot) const { return snapshot.period % filter_.every == 0; }
  std::shared_ptr<const std::string> Render(const Snapshot& snapshot) const;

 private:
  void Auth(const nlohmann::json& value);
  void Subscribe(const nlohmann::json& value);
  void Lease(const nlohmann::json& value);
  void DriveCommand(const std::string& key, const nlohmann::json& value);
  void StopAll();
  bool Authorized(const std::string& request);
  void Reply(const nlohmann::json& message);

  Shared& shared_;
  std::string ip_;
  std::string label_;
  bool authorized_ = false;
  StreamFilter filter_;
  Send send_;
};

}  // namespace nolvikd::web
