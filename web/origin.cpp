/*
 * Decides whether a handshake's Origin may open the stream by bringing origins to one spelling and
 * comparing them as strings. normalOrigin() splits off the scheme and leaves host and port to
 * normalAuthority(); originAllowed() compares the result with the page's own host and then with
 * the allowed list. A malformed Origin yields nullopt and is refused.
 */
#include "origin.h"

#include <algorithm>
#include <cctype>

namespace arena::web {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// host[:port] with the scheme's default port dropped; none when malformed.
std::optional<std::string> normalAuthority(std::string_view scheme, std::string_view authority) {
    if (authority.empty()) return std::nullopt;
    // A bracketed IPv6 address holds colons of its own.
    size_t hostEnd = authority.front() == '[' ? authority.find(']') : authority.rfind(':');
    // In "[::1]:8080" the bracket is at 4, so the host ends at 5, where only a colon may follow.
    if (authority.front() == '[') {
        if (hostEnd == std::string_view::npos) return std::nullopt;
        ++hostEnd;
        if (hostEnd < authority.size() && authority[hostEnd] != ':') return std::nullopt;
    }
    if (hostEnd == std::string_view::npos || hostEnd >= authority.size()) hostEnd = authority.size();
    std::string_view host = authority.substr(0, hostEnd);
    if (host.empty()) return std::nullopt;
    // Rejects paths, user names, queries, fragments, blanks and control characters.
    for (char c : host)
        if (c == '/' || c == '@' || c == '?' || c == '#' || static_cast<unsigned char>(c) <= ' ')
            return std::nullopt;
    std::string out = lower(host);
    if (hostEnd == authority.size()) return out;
    std::string_view port = authority.substr(hostEnd + 1);
    // Five digits at most keep stol() in range; "00080" passes and becomes 80.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long number = std::stol(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    if ((scheme == "http" && number == 80) || (scheme == "https" && number == 443)) return out;
    return out + ':' + std::to_string(number);
}

} // namespace

std::optional<std::string> normalOrigin(std::string_view text) {
    size_t mark = text.find("://");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    std::string scheme = lower(text.substr(0, mark));
    if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return std::nullopt;
    std::string_view authority = text.substr(mark + 3);
    // Only one slash is dropped; a second makes normalAuthority() refuse the text.
    if (!authority.empty() && authority.back() == '/') authority.remove_suffix(1);
    std::optional<std::string> rest = normalAuthority(scheme, authority);
    if (!rest) return std::nullopt;
    return scheme + "://" + *rest;
}

bool originAllowed(const std::optional<std::string_view>& origin, std::string_view host,
                   const std::vector<std::string>& allowed) {
    if (!origin) return true;
    std::optional<std::string> given = normalOrigin(*origin);
    if (!given) return false;
    for (const char* scheme : {"http", "https"})
        if (std::optional<std::string> own = normalOrigin(std::string(scheme) + "://" +
                                                          std::string(host));
            own && *own == *given)
            return true;
    // Entries are compared as they stand, so one with a trailing slash would never match.
    return std::find(allowed.begin(), allowed.end(), *given) != allowed.end();
}

} // namespace arena::web
