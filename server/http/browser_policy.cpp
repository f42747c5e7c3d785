#include "http/browser_policy.h"

#include <cctype>

namespace nolvikd::web {
namespace {

bool PortPart(std::string_view text) {
  if (text.empty()) return true;
  if (text[0] != ':' || text.size() < 2 || text.size() > 6) return false;
  for (char c : text.substr(1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Only a host and port may go into the policy: a ';', a space or a quote there would add
// sources or directives of the client's choosing.
bool PlainHost(std::string_view host) {
  if (host.empty()) return false;
  if (host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : host.substr(1, close - 1)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
    return PortPart(host.substr(close + 1));
  }
  size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (name.empty()) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  }
  return PortPart(colon == std::string_view::npos ? "" : host.substr(colon));
}

}  // namespace

std::string ContentPolicy(std::string_view host) {
  // 'self' covers ws: and wss: of the page's own host in current browsers; the explicit
  // sources are for those that read 'self' as http(s) only.
  std::string connect = "connect-src 'self'";
  if (PlainHost(host)) {
    connect += " ws://" + std::string(host) + " wss://" + std::string(host);
  }
  return "default-src 'self'; " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
}

void SetBrowserPolicy(Response& response, std::string_view host) {
  response.set("Content-Security-Policy", ContentPolicy(host));
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
}

}  // namespace nolvikd::web
