#pragma once
// Which pages may open arenaweb's WebSocket. A browser sends the origin of the
// page that opens a WebSocket (scheme, host and port) in the handshake's
// Origin header, and lets any page open one to any address: without a check,
// a page from anywhere, open in a browser on this machine, could read the
// stream. Pure text handling.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arena::web {

// An origin in one spelling: scheme and host in lower case, the scheme's
// default port (80 for http, 443 for https) left out, no trailing "/". None
// when the text is not scheme://host[:port] with a port of 1 to 65535.
std::optional<std::string> normalOrigin(std::string_view text);

// Whether a handshake may go on: it has no Origin (not sent by a browser), or
// its origin is the page's own (http or https with the host and port of the
// request's Host header, where the browser found the page), or one of
// `allowed` (normal origins).
bool originAllowed(const std::optional<std::string_view>& origin, std::string_view host,
                   const std::vector<std::string>& allowed);

} // namespace arena::web
