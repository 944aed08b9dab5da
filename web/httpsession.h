#pragma once
// One HTTP connection of the page's port: page files, the recording, the
// world, or the upgrade to a WebSocket at /stream. A request must arrive
// whole within the header deadline, and the connections still sending one
// are bounded (WaitingRequests), so a crowd of slow senders can neither hold
// descriptors for long nor shut new visitors out. A request the parser
// refuses is answered 400, 413 or 431 before the connection closes.

#include <list>
#include <memory>
#include <optional>

#include "asio.h"
#include "weboptions.h"

namespace arena::web {

class BrowserHub;
class HttpSession;

// What the HTTP side serves besides the page.
struct PageContent {
    Message recording; // the encoded recording, or empty in live mode
    Message world;     // the encoded world, or empty without --world
};

// The connections still sending a request, the one waiting longest first.
// Adding one past the bound closes that first one: a new visitor always gets
// in, and a slow sender loses its place to it.
class WaitingRequests {
  public:
    using Entry = std::list<std::weak_ptr<HttpSession>>::iterator;

    explicit WaitingRequests(size_t bound) : bound_(bound) {}
    Entry add(std::weak_ptr<HttpSession> session);
    void remove(Entry entry) { waiting_.erase(entry); }
    size_t size() const { return waiting_.size(); }

  private:
    size_t bound_;
    std::list<std::weak_ptr<HttpSession>> waiting_;
};

// What an HTTP session needs from the server; all of it outlives the session.
struct HttpContext {
    BrowserHub& hub;
    const PageContent& content;
    const WebOptions& options;
    WaitingRequests& waiting;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket&& socket, HttpContext& context);

    void start() { readRequest(); }
    // Closes a connection still sending its request (WaitingRequests' bound).
    void evict();

  private:
    void readRequest();
    void leaveWaiting();
    void onRequest(beast::error_code ec);
    void upgrade(http::request<http::string_body>&& request);
    void refuse(beast::error_code ec);
    void respond(const http::request<http::string_body>& request, http::status status,
                 std::string_view type, std::string_view body, Message keep);
    void send(std::shared_ptr<http::response<http::span_body<const char>>> response,
              Message keep);
    void drain();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpContext& context_;
    std::optional<WaitingRequests::Entry> waitingEntry_;
};

// The status a refused request is answered with (400, 413 or 431), or none
// when the peer went away or was too slow and nobody waits for an answer.
std::optional<http::status> statusForRequestError(beast::error_code ec);

} // namespace arena::web
