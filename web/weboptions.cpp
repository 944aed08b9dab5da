#include "weboptions.h"

#include <iostream>

#include "asio.h"
#include "cmdline.h"
#include "origin.h"

namespace arena::web {

namespace {

const char* const usage =
    "Usage: arenaweb [--server HOST] [--port N] [--http-port N] [--bind ADDR] [--play FILE]\n"
    "                [--world FILE] [--allow-origin ORIGIN]...\n"
    "Watch an arena in a web browser: a viewer of the server's stream that serves a page\n"
    "and pushes every snapshot to every browser connected. Browsers only watch.\n"
    "  --server HOST    the arena server (default localhost)\n"
    "  --port N         its viewer port (default 2222)\n"
    "  --http-port N    the page's port (default 8080; 0 picks a free one)\n"
    "  --bind ADDR      the page's address (default 127.0.0.1, this machine only;\n"
    "                   --bind 0.0.0.0 opens the page to the whole network)\n"
    "  --play FILE      replay a position file (the server's --record) instead\n"
    "  --world FILE     draw this world file's walls, circles and boxes under the robots\n"
    "  --allow-origin ORIGIN\n"
    "                   let pages from ORIGIN (scheme://host:port) open the stream too;\n"
    "                   repeatable (by default only the page arenaweb serves may)\n"
    "  --help           show this text\n"
    "Open http://localhost:8080/ (or the port chosen). Stop with SIGINT or SIGTERM.\n";

} // namespace

int parseWebArguments(int argc, const char* const* argv, WebOptions& options) {
    const std::vector<arena::cmdline::FlagSpec> flags = {
        {"--server", true}, {"--port", true},  {"--http-port", true},    {"--bind", true},
        {"--play", true},   {"--world", true}, {"--allow-origin", true}, {"--help", false}};
    std::vector<arena::cmdline::Argument> arguments;
    std::string error;
    if (!arena::cmdline::splitArguments("arenaweb", argc, argv, flags, arguments, error)) {
        std::cerr << (error + '\n') << std::flush;
        return 2;
    }
    for (const arena::cmdline::Argument& argument : arguments) {
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        bool ok = true;
        if (flag.empty()) {
            error = "arenaweb: unexpected argument '" + value + "' (see --help)";
            ok = false;
        } else if (flag == "--help") {
            std::cout << usage << std::flush;
            return 0;
        } else if (flag == "--server") {
            ok = !value.empty();
            if (!ok)
                error = arena::cmdline::flagError("arenaweb", flag, value, "is not a host name");
            options.server = value;
        } else if (flag == "--port") {
            ok = arena::cmdline::parsePort("arenaweb", flag, value, false, options.port, error);
        } else if (flag == "--http-port") {
            ok = arena::cmdline::parsePort("arenaweb", flag, value, true, options.httpPort, error);
        } else if (flag == "--bind") {
            boost::system::error_code ec;
            asio::ip::make_address(value, ec);
            ok = !ec;
            if (!ok)
                error = arena::cmdline::flagError("arenaweb", flag, value, "is not an IP address");
            options.bind = value;
        } else if (flag == "--play" || flag == "--world") {
            ok = !value.empty();
            if (!ok)
                error = arena::cmdline::flagError("arenaweb", flag, value, "is not a file name");
            (flag == "--play" ? options.playFile : options.worldFile) = value;
        } else if (flag == "--allow-origin") {
            std::optional<std::string> origin = normalOrigin(value);
            ok = origin.has_value();
            if (!ok)
                error = arena::cmdline::flagError("arenaweb", flag, value,
                                                  "is not an origin such as http://host:8080");
            else
                options.allowedOrigins.push_back(*origin);
        }
        if (!ok) {
            std::cerr << (error + '\n') << std::flush;
            return 2;
        }
    }
    return -1;
}

} // namespace arena::web
