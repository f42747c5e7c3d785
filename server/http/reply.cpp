/*
 * Builds the API's replies and maps the outcome of an action to an HTTP status. The error helpers
 * end in JsonReply, so replies from here share the same headers and the same handling of bad text.
 * The functions keep no state.
 */
#include "http/reply.h"

namespace nolvikd::web {

Response JsonReply(http::status status, const nlohmann::json& body) {
  Response r{status, 11};
  r.set(http::field::content_type, "application/json");
  r.set(http::field::cache_control, "no-store");
  // Compact output. Bytes that are not valid UTF-8, for instance in a description, become the
  // replacement character; the default handler would throw instead.
  r.body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Sets Content-Length from the body, so it has to come after the body is filled.
  r.prepare_payload();
  return r;
}

nlohmann::json ErrorBody(int code, const std::string& description) {
  return {{"code", code}, {"description", description}};
}

Response ErrorReply(http::status status, int code, const std::string& description) {
  return JsonReply(status, ErrorBody(code, description));
}

Response ErrorReply(http::status status, const std::string& description) {
  return ErrorReply(status, static_cast<int>(status), description);
}

http::status OutcomeStatus(const Outcome& outcome) {
  // There is no default case, which lets a compiler warn when a new kind is not handled; the
  // return at the end covers a value outside the enum.
  switch (outcome.kind) {
    case Outcome::Kind::kOk:
      return http::status::ok;
    case Outcome::Kind::kBadInput:
      return http::status::bad_request;
    case Outcome::Kind::kNotFound:
      return http::status::not_found;
    case Outcome::Kind::kConflict:
      return http::status::conflict;
    case Outcome::Kind::kSilent:
      return http::status::service_unavailable;
    case Outcome::Kind::kUnavailable:
      return http::status::service_unavailable;
    case Outcome::Kind::kLibrary:
      // The drive did not answer in time, or answered wrongly.
      return outcome.code == 102 ? http::status::gateway_timeout : http::status::bad_gateway;
  }
  return http::status::internal_server_error;
}

Response OutcomeReply(const Outcome& outcome, const nlohmann::json& ok) {
  if (outcome.ok()) return JsonReply(http::status::ok, ok);
  http::status status = OutcomeStatus(outcome);
  // A library failure keeps its own code in the body: code 102 gives status 504 with "code": 102.
  // For other failures both numbers agree, as 409 and 409 for kConflict.
  int code = outcome.kind == Outcome::Kind::kLibrary ? outcome.code : static_cast<int>(status);
  return ErrorReply(status, code, outcome.description);
}

}  // namespace nolvikd::web
