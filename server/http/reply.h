// HTTP replies of the API: JSON bodies and the error form {"code", "description"}.
#pragma once

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "core/model.h"

namespace nolvikd::web {

namespace http = boost::beast::http;
using Response = http::response<http::string_body>;

Response JsonReply(http::status status, const nlohmann::json& body);
// `code`: the library's error code where the library failed, else the HTTP status.
Response ErrorReply(http::status status, int code, const std::string& description);
Response ErrorReply(http::status status, const std::string& description);
// The reply for an action's outcome: 200 with `ok` for success, else the fitting error.
Response OutcomeReply(const Outcome& outcome, const nlohmann::json& ok);
http::status OutcomeStatus(const Outcome& outcome);
nlohmann::json ErrorBody(int code, const std::string& description);

}  // namespace nolvikd::web
