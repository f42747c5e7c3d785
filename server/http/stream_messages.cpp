/*
 * Turns each text message from a stream client into a reply, a new filter or a call into the core.
 * Handle parses and dispatches, and the handlers answer through Reply and Reject, which write to
 * send_ once it is set. The outcome of a drive command comes back through a callback. A good auth
 * message sets authorized_, which lease, jog and jog-stop need; stop and stop-all go through
 * without it. Subscribe fills filter_, which Render reads for each snapshot.
 */
#include "http/stream_messages.h"

namespace nolvikd::web {

StreamMessages::StreamMessages(Shared& shared, std::string ip, std::string label)
    : shared_(shared), ip_(std::move(ip)), label_(std::move(label)) {}

void StreamMessages::Reply(const nlohmann::json& message) {
  if (send_) send_(Dump(message));
}

// The request key names the message being refused; it is left out when empty, as for text that
// never parsed.
void StreamMessages::Reject(int code, const std::string& description, const std::string& request) {
  nlohmann::json error = {{"code", code}, {"description", description}};
  if (!request.empty()) error["request"] = request;
  Reply(error);
}

std::shared_ptr<const std::string> StreamMessages::Render(const Snapshot& snapshot) const {
  return std::make_shared<const std::string>(
      SnapshotText(shared_.core.drives(), shared_.core.signals(), snapshot, filter_));
}

void StreamMessages::Handle(const std::string& text) {
  // The false turns exceptions off: bad text gives a discarded value, which the next test catches.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  // Exactly one key lets begin() stand for the whole message; {"auth": "x", "lease": "take"} is
  // refused instead of half handled.
  if (message.is_discarded() || !message.is_object() || message.size() != 1) {
    return Reject(400, "a message is a JSON object with one key");
  }
  const std::string key = message.begin().key();
  const nlohmann::json& value = message.begin().value();
  // Stops skip Admit, so a client over its message limit can still stop drives. A jog-stop counts
  // like other messages.
  bool stop = key == "stop" || key == "stop-all";
  if (!stop && !shared_.guard.Admit(ip_)) return Reject(429, "too many messages; slow down", key);
  if (key == "auth") return Auth(value);
  if (key == "subscribe") return Subscribe(value);
  if (key == "lease") return Lease(value);
  if (key == "jog" || key == "jog-stop" || key == "stop") return DriveCommand(key, value);
  if (key == "stop-all") return StopAll();
  Reject(400, "unknown message \"" + key + "\"", key);
}

// Sends the 401 itself, so a caller only has to return on false.
bool StreamMessages::Authorized(const std::string& request) {
  if (authorized_) return true;
  Reject(401, "send {\"auth\": \"<token>\"} first", request);
  return false;
}

void StreamMessages::Auth(const nlohmann::json& value) {
  if (!value.is_string()) return Reject(400, "auth takes the token as a string", "auth");
  // 0 means accepted; another value is the error code sent to the client.
  int check = shared_.guard.CheckToken(value.get<std::string>());
  if (check != 0) {
    // A failed auth also takes back an earlier success on this connection.
    authorized_ = false;
    return Reject(check, check == 401 ? "the token is missing" : "the token is wrong", "auth");
  }
  authorized_ = true;
  Reply({{"auth", "ok"}, {"client", label_}});
}

void StreamMessages::Subscribe(const nlohmann::json& value) {
  if (!value.is_object()) return Reject(400, "subscribe takes an object", "subscribe");
  // Built aside and moved into filter_ only at the end, so a refused subscribe leaves the old
  // filter working. Each one replaces the whole filter: {"every": 5} alone goes back to all drives
  // and signals.
  StreamFilter next;
  for (const auto& [key, item] : value.items()) {
    if (key == "drives" || key == "signals") {
      if (!item.is_array()) return Reject(400, key + " must be an array of names", "subscribe");
      for (const auto& name : item) {
        if (!name.is_string()) return Reject(400, key + " must be an array of names", "subscribe");
        std::string n = name.get<std::string>();
        int index = -1;
        if (key == "drives") {
          index = shared_.core.FindDrive(n);
        } else {
          const auto& signals = shared_.core.signals();
          for (size_t i = 0; i < signals.size(); ++i) {
            if (signals[i].name == n) index = static_cast<int>(i);
          }
        }
        if (index < 0)
          return Reject(
              404,
              "no " + std::string(key == "drives" ? "drive" : "signal") + " named \"" + n + "\"",
              "subscribe");
        (key == "drives" ? next.drives : next.signals).push_back(index);
      }
    } else if (key == "every") {
      // The lower bound matters to Wants, which takes the period modulo this number: 0 would
      // divide by zero, and 5 picks periods 5, 10, 15.
      if (!item.is_number_integer() || item.get<int64_t>() < 1 || item.get<int64_t>() > 1000) {
        return Reject(400, "every must be a whole number from 1 to 1000", "subscribe");
      }
      next.every = item.get<uint64_t>();
    } else {
      return Reject(400, "unknown key \"" + key + "\"", "subscribe");
    }
  }
  filter_ = std::move(next);
  Reply({{"subscribe", "ok"}});
}

void StreamMessages::Lease(const nlohmann::json& value) {
  if (!Authorized("lease")) return;
  // A value that is not a string becomes empty text, matches no action and ends in the 400 below.
  std::string what = value.is_string() ? value.get<std::string>() : "";
  if (what == "take") {
    std::string id = shared_.core.TakeLease(label_);
    return Reply({{"lease", "taken"}, {"id", id}, {"holder", label_}});
  }
  if (what == "renew") {
    if (!shared_.core.RenewLease(label_))
      return Reject(409, "this client does not hold the lease", "lease");
    return Reply({{"lease", "renewed"}});
  }
  if (what == "release") {
    shared_.core.ReleaseLease(label_);
    return Reply({{"lease", "released"}});
  }
  Reject(400, "lease takes \"take\", \"renew\" or \"release\"", "lease");
}

void StreamMessages::DriveCommand(const std::string& key, const nlohmann::json& value) {
  if (key != "stop" && !Authorized(key)) return;
  if (!value.is_object() || !value.contains("drive") || !value["drive"].is_string()) {
    return Reject(
        400, key + " takes {\"drive\": NAME" + (key == "jog" ? ", \"velocity\": V}" : "}"), key);
  }
  // Unknown keys are refused, not ignored, and velocity counts as unknown for stop and jog-stop.
  for (const auto& [k, v] : value.items()) {
    if (k != "drive" && !(key == "jog" && k == "velocity"))
      return Reject(400, "unknown key \"" + k + "\"", key);
  }
  std::string name = value["drive"].get<std::string>();
  int drive = shared_.core.FindDrive(name);
  if (drive < 0) return Reject(404, "no drive named \"" + name + "\"", key);
  double velocity = 0;
  // Handle lets only three keys in here, so what is left after jog and jog-stop is stop.
  Command command = key == "jog"        ? Command::kJog
                    : key == "jog-stop" ? Command::kJogStop
                                        : Command::kStop;
  if (command == Command::kJog) {
    if (!value.contains("velocity") || !value["velocity"].is_number()) {
      return Reject(400, "jog needs a number \"velocity\"", key);
    }
    velocity = value["velocity"].get<double>();
  }
  // The callback holds copies and not this, so it needs nothing of this object when the outcome
  // arrives.
  auto send = send_;
  shared_.core.RunCommand(
      drive, command, velocity, {label_, ""}, [send, key, name](const Outcome& o) {
        // Success is silent: the client hears back only when the command failed.
        if (o.ok() || !send) return;
        http::status status = OutcomeStatus(o);
        // A library failure keeps the library's own code; other failures send the HTTP status as
        // the code.
        int code = o.kind == Outcome::Kind::kLibrary ? o.code : static_cast<int>(status);
        send(Dump(
            {{"code", code}, {"description", o.description}, {"request", key}, {"drive", name}}));
      });
}

void StreamMessages::StopAll() {
  auto send = send_;
  // Only the first failed outcome is sent, and nothing when all succeeded.
  shared_.core.StopAll({label_, ""}, [send](std::vector<Outcome> outcomes) {
    for (const Outcome& o : outcomes) {
      if (!o.ok() && send) {
        send(Dump({{"code", o.code}, {"description", o.description}, {"request", "stop-all"}}));
        return;
      }
    }
  });
}

}  // namespace nolvikd::web
