// What every reply tells a browser: the page may load only its own files and open its
// stream on the host it came from, is never framed, sends no referrer and is never
// type-sniffed.
#pragma once

#include <string>
#include <string_view>

#include "http/reply.h"

namespace nolvikd::web {

// The Content-Security-Policy for a request whose Host header is `host` (already checked
// by the guard); a Host of any other shape than "name[:port]" or "[v6][:port]" gets the
// policy without the explicit stream sources.
std::string ContentPolicy(std::string_view host);

void SetBrowserPolicy(Response& response, std::string_view host);

}  // namespace nolvikd::web
