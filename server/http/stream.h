// The WebSocket stream at /api/v1/stream (docs/api/stream.md).
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <memory>
#include <string>

#include "http/shared.h"

namespace nolvikd::web {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// Takes over an HTTP connection whose request is a WebSocket upgrade.
void StartStream(Shared& shared, PlainStream&& stream,
                 boost::beast::http::request<boost::beast::http::string_body> request,
                 std::string ip, std::unique_ptr<ClientSlot> slot);
void StartStream(Shared& shared, TlsStream&& stream,
                 boost::beast::http::request<boost::beast::http::string_body> request,
                 std::string ip, std::unique_ptr<ClientSlot> slot);

}  // namespace nolvikd::web
