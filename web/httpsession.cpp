/*
 * Serves one connection as a cycle: readRequest() waits for a request, onRequest() chooses the
 * answer, and send() writes it and then reads the next request or drains and ends. A request the
 * parser rejects goes to refuse() instead, and a permitted upgrade moves the socket into a
 * BrowserSession, which ends the cycle here. While a request is being read, the session also has
 * an entry in the shared WaitingRequests, which may evict it. The handlers' shared_ptr is what
 * keeps the session alive between steps.
 */
#include "httpsession.h"

#include "browserhub.h"
#include "browsersession.h"
#include "origin.h"
#include "pagefiles.h"
#include "webtexts.h"

namespace arena::web {

namespace {

using Response = http::response<http::span_body<const char>>;

constexpr const char* plainText = "text/plain; charset=utf-8";

// A refused request is answered, then what the peer still sends is read and
// thrown away for at most this long, so that closing with unread bytes does
// not reset the connection before the answer is read.
constexpr int drainMs = 1000;

std::string_view refusalText(http::status status) {
    switch (status) {
    case http::status::payload_too_large: return webMessages().bodyTooLarge;
    case http::status::request_header_fields_too_large:
        return webMessages().headersTooLarge;
    default: return webMessages().badRequest;
    }
}

} // namespace

WaitingRequests::Entry WaitingRequests::add(std::weak_ptr<HttpSession> session) {
    // With a bound of 2 and two waiting, the older is evicted and the newcomer makes two again.
    // The empty() test ends the loop for a bound of 0, where the newcomer is still added.
    while (waiting_.size() >= bound_ && !waiting_.empty()) {
        std::shared_ptr<HttpSession> oldest = waiting_.front().lock();
        // Removed before evict(), which forgets its iterator instead of erasing it a second time.
        waiting_.pop_front();
        if (oldest) oldest->evict();
    }
    return waiting_.insert(waiting_.end(), std::move(session));
}

std::optional<http::status> statusForRequestError(beast::error_code ec) {
    // Socket errors and the stream's timeout belong to other categories, so they get no answer.
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category())
        return std::nullopt;
    switch (static_cast<http::error>(ec.value())) {
    case http::error::end_of_stream:
    case http::error::partial_message:
    case http::error::short_read:
    case http::error::stale_parser: return std::nullopt;
    case http::error::header_limit:
    case http::error::buffer_overflow: return http::status::request_header_fields_too_large;
    case http::error::body_limit: return http::status::payload_too_large;
    default: return http::status::bad_request;
    }
}

HttpSession::HttpSession(tcp::socket&& socket, HttpContext& context)
    : stream_(std::move(socket)), context_(context) {}

void HttpSession::evict() {
    // The list has already dropped this entry; keeping the iterator would make leaveWaiting()
    // erase an invalid one when the aborted read completes.
    waitingEntry_.reset();
    beast::error_code ec;
    stream_.socket().close(ec);
}

void HttpSession::readRequest() {
    // A parser handles a single message, so each request gets a new one. `buffer_` is kept,
    // because it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    // One deadline covers header and body together. On a kept-alive connection it also covers the
    // idle time before the next request.
    stream_.expires_after(std::chrono::milliseconds(context_.options.headerDeadlineMs));
    waitingEntry_ = context_.waiting.add(weak_from_this());
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
}

void HttpSession::leaveWaiting() {
    if (waitingEntry_) context_.waiting.remove(*waitingEntry_);
    waitingEntry_.reset();
}

void HttpSession::onRequest(beast::error_code ec) {
    // Comes first so that every outcome, error or not, gives up the place in the list.
    leaveWaiting();
    if (ec) {
        refuse(ec);
        return;
    }
    http::request<http::string_body> request = parser_->release();
    std::string_view target(request.target().data(), request.target().size());
    // "/stream?x=1" is matched as "/stream".
    if (size_t query = target.find('?'); query != std::string_view::npos)
        target = target.substr(0, query);
    if (websocket::is_upgrade(request)) {
        if (target == "/stream") {
            upgrade(std::move(request));
            return;
        }
        respond(request, http::status::not_found, plainText, webMessages().noSuchStream, {});
        return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        respond(request, http::status::method_not_allowed, plainText, webMessages().onlyGetAndHead, {});
        return;
    }
    const PageContent& content = context_.content;
    for (const auto& [path, message] : {std::pair{"/recording", &content.recording},
                                        std::pair{"/world", &content.world}}) {
        // A null message does not match, so the path goes on to the page files and, if absent
        // there, to the 404.
        if (target == path && *message) {
            respond(request, http::status::ok, "application/json", **message, *message);
            return;
        }
    }
    if (const PageFile* file = findPageFile(target)) {
        respond(request, http::status::ok, file->contentType, file->body, {});
        return;
    }
    respond(request, http::status::not_found, plainText, webMessages().notFound, {});
}

void HttpSession::upgrade(http::request<http::string_body>&& request) {
    std::optional<std::string_view> origin;
    // find() tells a missing Origin from an empty one: originAllowed() accepts the first and
    // refuses the second.
    if (auto field = request.find(http::field::origin); field != request.end())
        origin = std::string_view(field->value().data(), field->value().size());
    auto host = request[http::field::host];
    if (!originAllowed(origin, std::string_view(host.data(), host.size()),
                       context_.options.allowedOrigins)) {
        // respond() copies this flag into the answer, which makes send() close the connection
        // afterwards.
        request.keep_alive(false);
        respond(request, http::status::forbidden, plainText, webMessages().otherOrigin, {});
        return;
    }
    // The request deadline would otherwise go on running on the moved stream and cut the WebSocket
    // off, which has timeouts of its own.
    stream_.expires_never();
    std::make_shared<BrowserSession>(std::move(stream_), context_.hub)->start(std::move(request));
}

void HttpSession::refuse(beast::error_code ec) {
    std::optional<http::status> status = statusForRequestError(ec);
    // With no further operation started, the session ends when the calling handler lets go of it.
    if (!status) {
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        return;
    }
    // 11 stands for HTTP/1.1; no complete request is at hand to take the version from.
    auto response = std::make_shared<Response>(*status, 11);
    response->set(http::field::server, "arenaweb");
    response->set(http::field::content_type, plainText);
    response->keep_alive(false);
    std::string_view text = refusalText(*status);
    response->body() = {text.data(), text.size()};
    response->prepare_payload();
    send(response, {});
}

// `body` stays valid while `keep` (or the program) lives.
void HttpSession::respond(const http::request<http::string_body>& request, http::status status,
                          std::string_view type, std::string_view body, Message keep) {
    auto response = std::make_shared<Response>(status, request.version());
    response->set(http::field::server, "arenaweb");
    response->set(http::field::content_type, beast::string_view(type.data(), type.size()));
    response->set(http::field::cache_control, "no-cache");
    response->keep_alive(request.keep_alive());
    // HEAD announces the length GET would send but carries no body; prepare_payload() would
    // announce 0 here.
    if (request.method() == http::verb::head) {
        response->content_length(body.size());
    } else {
        response->body() = {body.data(), body.size()};
        response->prepare_payload();
    }
    send(std::move(response), std::move(keep));
}

// Writes the answer within 300 seconds. The handler captures `response` and `keep` because
// async_write only refers to them, and the span body points into memory that `keep` may own.
void HttpSession::send(std::shared_ptr<Response> response, Message keep) {
    stream_.expires_after(std::chrono::seconds(300));
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response, keep](beast::error_code ec, size_t) {
                          if (ec) return;
                          // True when the answer was marked not to keep the connection alive, as
                          // after refuse() or a request with "Connection: close".
                          if (response->need_eof()) {
                              self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                              // One deadline for the whole drain, however the peer trickles.
                              self->stream_.expires_after(std::chrono::milliseconds(drainMs));
                              self->drain();
                              return;
                          }
                          self->readRequest();
                      });
}

// Repeats until the peer closes or the deadline set in send() expires; then no handler holds the
// session and its destruction closes the socket. `scrap` is captured so the buffer outlasts the
// read.
void HttpSession::drain() {
    auto scrap = std::make_shared<std::array<char, 4096>>();
    stream_.async_read_some(asio::buffer(*scrap),
                            [self = shared_from_this(), scrap](beast::error_code ec, size_t) {
                                if (!ec) self->drain();
                            });
}

} // namespace arena::web
