#pragma once
// The Boost.Asio and Boost.Beast names the browser viewer's files share.

#include <memory>
#include <string>
#include <utility> // before Boost.Asio 1.74, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace arena::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// One encoded message, shared by every browser it goes to.
using Message = std::shared_ptr<const std::string>;

inline Message makeMessage(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace arena::web
