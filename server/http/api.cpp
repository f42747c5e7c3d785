/*
 * Maps HTTP requests onto Core and its results onto JSON replies. Handle splits the path, resolves
 * the drive name to an index and passes on to one method per route, which checks the request
 * before asking Core for anything. Parameter reads, writes and commands are answered from
 * callbacks that hold their own copy of reply, so Handle's return does not mean that the reply has
 * been sent. Some callbacks also hold this object or pointers into Core's description, so both
 * must outlive pending requests.
 */
#include "http/api.h"

#include <cmath>

#include "http/metrics.h"
#include "http/views.h"

namespace nolvikd::web {
namespace {

// Empty pieces are dropped, so "/api//v1/" and "/api/v1" both give {"api", "v1"}: doubled and
// trailing slashes make no difference to the routes.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at < path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    if (next > at) parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  return parts;
}

// HTTP requires a 405 reply to carry an Allow header naming the methods the route takes.
Response MethodNotAllowed(const char* allowed) {
  Response r = ErrorReply(http::status::method_not_allowed, "method not allowed here");
  r.set(http::field::allow, allowed);
  return r;
}

// Call it only when auth is not 0: every value but 401 is answered as a wrong token.
Response AuthReply(int auth) {
  return auth == 401
             ? ErrorReply(http::status::unauthorized, "this needs Authorization: Bearer <token>")
             : ErrorReply(http::status::forbidden, "the token is wrong");
}

// The body as a JSON object with only the given keys, or an error reply. An empty body is
// an empty object.
std::optional<Response> ParseBody(const std::string& body, std::initializer_list<const char*> keys,
                                  nlohmann::json& out) {
  if (body.empty()) {
    out = nlohmann::json::object();
    return std::nullopt;
  }
  // With exceptions turned off, a syntax error comes back as a discarded value, which must be
  // tested before any other use of out.
  out = nlohmann::json::parse(body, nullptr, false);
  if (out.is_discarded())
    return ErrorReply(http::status::bad_request, "the body is not valid JSON");
  if (!out.is_object())
    return ErrorReply(http::status::bad_request, "the body must be a JSON object");
  // Unknown keys are refused rather than ignored, so a misspelt "velocty" is reported by name.
  // With an empty key list only an empty body or {} passes.
  for (const auto& [key, value] : out.items()) {
    bool known = false;
    for (const char* k : keys) known = known || key == k;
    if (!known) return ErrorReply(http::status::bad_request, "unknown key \"" + key + "\"");
  }
  return std::nullopt;
}

// A required number of the body.
std::optional<Response> NumberOf(const nlohmann::json& body, const char* key, double& out) {
  // An empty body, which ParseBody turns into {}, ends here as a missing key. Whole numbers are
  // accepted and widened, so 5 becomes 5.0; strings, booleans and null are refused.
  auto it = body.find(key);
  if (it == body.end())
    return ErrorReply(http::status::bad_request, std::string("\"") + key + "\" is missing");
  if (!it->is_number())
    return ErrorReply(http::status::bad_request, std::string("\"") + key + "\" must be a number");
  out = it->get<double>();
  return std::nullopt;
}

// No value becomes JSON null. Integer parameters are cast so that 1500.0 is written as 1500,
// without a fraction.
nlohmann::json ParameterValueJson(const ParameterInfo& p, std::optional<double> value) {
  if (!value) return nullptr;
  if (p.integer()) return static_cast<int64_t>(*value);
  return *value;
}

}  // namespace

Api::Api(Core& core, std::function<size_t()> clients) : core_(core), clients_(std::move(clients)) {}

// Must recognise the same paths as the stop routes of Handle and CommandRoute, for example
// "/api/v1/drives/x/commands/stop" with its six parts. The drive name is not looked up, so a stop
// for an unknown drive also counts and gets its 404 from Handle.
bool Api::IsStop(http::verb method, const std::string& path) {
  if (method != http::verb::post) return false;
  auto parts = Split(path);
  if (parts.size() == 3 && parts[0] == "api" && parts[1] == "v1" && parts[2] == "stop-all")
    return true;
  return parts.size() == 6 && parts[0] == "api" && parts[1] == "v1" && parts[2] == "drives" &&
         parts[4] == "commands" && parts[5] == "stop";
}

bool Api::Handle(const ApiRequest& request, const Reply& reply) {
  auto parts = Split(request.path);
  if (parts.size() == 1 && parts[0] == "metrics") {
    reply(request.method == http::verb::get ? Metrics() : MethodNotAllowed("GET"));
    return true;
  }
  // Only paths outside /metrics and /api/v1 return false. Below /api/v1 an unknown route gets the
  // JSON 404 at the end and returns true, so it does not fall through to the files.
  if (parts.size() < 2 || parts[0] != "api" || parts[1] != "v1") return false;
  bool get = request.method == http::verb::get;
  if (parts.size() == 3 && parts[2] == "info") {
    reply(get ? JsonReply(http::status::ok, InfoJson(core_)) : MethodNotAllowed("GET"));
    return true;
  }
  if (parts.size() == 3 && parts[2] == "stop-all") {
    if (request.method != http::verb::post) {
      reply(MethodNotAllowed("POST"));
    } else {
      StopAll(request, reply);
    }
    return true;
  }
  if (parts.size() >= 3 && parts[2] == "drives") {
    if (parts.size() == 3) {
      // reply returns nothing; the comma operator sends the 405 first and then makes the return
      // value true.
      if (!get) return reply(MethodNotAllowed("GET")), true;
      Drives(request, reply);
      return true;
    }
    // The drive is looked up before the method is checked, so an unknown name gives 404 whatever
    // the method. From here on drive is a valid index.
    int drive = core_.FindDrive(parts[3]);
    if (drive < 0) {
      reply(ErrorReply(http::status::not_found, "no drive named \"" + parts[3] + "\""));
      return true;
    }
    if (parts.size() == 4) {
      if (!get) return reply(MethodNotAllowed("GET")), true;
      reply(JsonReply(http::status::ok, DriveJson(core_, drive, core_.Latest(drive))));
      return true;
    }
    if (parts[4] == "parameters" && parts.size() == 5) {
      if (!get) return reply(MethodNotAllowed("GET")), true;
      Parameters(drive, reply);
      return true;
    }
    if (parts[4] == "parameters" && parts.size() == 6) {
      Parameter(request, drive, parts[5], reply);
      return true;
    }
    if (parts[4] == "commands" && parts.size() == 6) {
      CommandRoute(request, drive, parts[5], reply);
      return true;
    }
  }
  reply(ErrorReply(http::status::not_found, "no such route"));
  return true;
}

// Lists each drive in configuration order whatever its state, unlike Parameters, which refuses a
// drive that is not answering.
void Api::Drives(const ApiRequest&, const Reply& reply) {
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < core_.drives().size(); ++i) {
    list.push_back(DriveJson(core_, static_cast<int>(i), core_.Latest(static_cast<int>(i))));
  }
  reply(JsonReply(http::status::ok, list));
}

void Api::Parameters(int drive, const Reply& reply) {
  // Refused at once with 503, without starting a read. The drive may still fall silent afterwards,
  // which is why single values can be missing below.
  if (core_.Latest(drive).state != DriveState::kOk) {
    reply(ErrorReply(http::status::service_unavailable,
                     "drive " + core_.drives()[size_t(drive)].name + " is silent"));
    return;
  }
  core_.ReadParameters(drive, [this, reply](std::vector<ParameterValue> values) {
    nlohmann::json list = nlohmann::json::array();
    for (const ParameterValue& v : values) {
      const ParameterInfo* p = core_.description().Parameter(v.parameter);
      if (!p) continue;
      nlohmann::json item = {{"name", p->name},
                             {"code", p->code},
                             {"type", p->type_name()},
                             {"writable", p->writable},
                             {"minimum", p->minimum},
                             {"maximum", p->maximum},
                             {"value", ParameterValueJson(*p, v.value)}};
      // A value that could not be read is null with its own error beside it; the reply as a whole
      // stays 200 so that the other values are not lost.
      if (!v.value) item["error"] = ErrorBody(v.code, v.description);
      list.push_back(std::move(item));
    }
    reply(JsonReply(http::status::ok, list));
  });
}

void Api::Parameter(const ApiRequest& request, int drive, const std::string& name,
                    const Reply& reply) {
  const ParameterInfo* p = core_.description().FindParameter(name);
  if (!p) {
    reply(ErrorReply(http::status::not_found, "no parameter named \"" + name + "\""));
    return;
  }
  // Shared by read and write. The value replied is the one in the outcome, not the one in the
  // request. p points into Core's description and is used after this method has returned.
  auto answer = [p, reply](const Outcome& o) {
    reply(OutcomeReply(o, {{"name", p->name}, {"value", ParameterValueJson(*p, o.value)}}));
  };
  // Reading needs no token; writing does, and the token is checked before the body is parsed.
  if (request.method == http::verb::get) {
    if (!p->readable)
      return reply(ErrorReply(http::status::bad_request, p->name + " cannot be read"));
    core_.ReadParameter(drive, p->index, answer);
    return;
  }
  if (request.method != http::verb::put) return reply(MethodNotAllowed("GET, PUT"));
  if (request.auth != 0) return reply(AuthReply(request.auth));
  nlohmann::json body;
  if (auto error = ParseBody(request.body, {"value"}, body)) return reply(*error);
  double value = 0;
  if (auto error = NumberOf(body, "value", value)) return reply(*error);
  // The value is passed on without a range check here; the client label and lease id go with it.
  core_.WriteParameter(drive, p->index, value, {request.client, request.lease_id}, answer);
}

void Api::CommandRoute(const ApiRequest& request, int drive, const std::string& name,
                       const Reply& reply) {
  auto command = CommandFromName(name);
  if (!command)
    return reply(ErrorReply(http::status::not_found, "no command named \"" + name + "\""));
  if (request.method != http::verb::post) return reply(MethodNotAllowed("POST"));
  // Stop is the one command that goes through without the token. Its body is not parsed either, so
  // a malformed one cannot hold up the stop.
  if (*command != Command::kStop && request.auth != 0) return reply(AuthReply(request.auth));
  nlohmann::json body;
  double argument = 0;
  if (*command == Command::kJog) {
    if (auto error = ParseBody(request.body, {"velocity"}, body)) return reply(*error);
    if (auto error = NumberOf(body, "velocity", argument)) return reply(*error);
  } else if (*command == Command::kMoveAbsolute || *command == Command::kMoveRelative) {
    if (auto error = ParseBody(request.body, {"position"}, body)) return reply(*error);
    if (auto error = NumberOf(body, "position", argument)) return reply(*error);
  } else if (*command != Command::kStop) {
    // The remaining commands take no argument: any key in the body is an error, and argument stays
    // 0.
    if (auto error = ParseBody(request.body, {}, body)) return reply(*error);
  }
  std::string drive_name = core_.drives()[size_t(drive)].name;
  core_.RunCommand(
      drive, *command, argument, {request.client, request.lease_id},
      [reply, drive_name, name](const Outcome& o) {
        reply(OutcomeReply(o, {{"drive", drive_name}, {"command", name}, {"ok", true}}));
      });
}

// Like the single stop, this looks at neither token nor body, and it passes an empty lease id.
void Api::StopAll(const ApiRequest& request, const Reply& reply) {
  core_.StopAll({request.client, ""}, [this, reply](std::vector<Outcome> outcomes) {
    nlohmann::json drives = nlohmann::json::array();
    const Outcome* failed = nullptr;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      // Outcomes are matched to drives by position, so both must be in the same order.
      nlohmann::json item = {{"name", core_.drives()[i].name}, {"ok", outcomes[i].ok()}};
      if (!outcomes[i].ok()) {
        item["error"] = ErrorBody(outcomes[i].code, outcomes[i].description);
        if (!failed) failed = &outcomes[i];
      }
      drives.push_back(std::move(item));
    }
    if (!failed) return reply(JsonReply(http::status::ok, {{"ok", true}, {"drives", drives}}));
    // The first failure in drive order decides the code and the HTTP status, while the list still
    // shows each drive. If the second and third of three fail, the status is the second's.
    nlohmann::json body =
        ErrorBody(failed->code, "not every drive acknowledged the stop: " + failed->description);
    body["drives"] = drives;
    reply(JsonReply(OutcomeStatus(*failed), body));
  });
}

Response Api::Metrics() const {
  // 11 is HTTP/1.1.
  Response r{http::status::ok, 11};
  r.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
  r.set(http::field::cache_control, "no-store");
  r.body() = MetricsText(core_, clients_());
  // Sets the length header from the body, so it must come after the body is filled.
  r.prepare_payload();
  return r;
}

}  // namespace nolvikd::web
