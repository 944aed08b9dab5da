/*
 * Fills WebOptions from the command line. splitArguments pairs flags with values by the table of
 * flags, then a loop checks and stores them in order and stops at the first bad one. The result
 * tells the caller how to proceed: -1 to go on, 0 to end after the usage text, 2 to end after an
 * error line on stderr. Values are stored as they are met, so options may be partly filled when
 * the result is not -1.
 */
#include "weboptions.h"

#include <iostream>

#include "asio.h"
#include "cmdline.h"
#include "origin.h"
#include "webtexts.h"

namespace arena::web {

int parseWebArguments(int argc, const char* const* argv, WebOptions& options) {
    const std::vector<cmdline::FlagSpec> flags = {
        {"--server", true}, {"--port", true},  {"--http-port", true},    {"--bind", true},
        {"--play", true},   {"--world", true}, {"--allow-origin", true}, {"--help", false}};
    std::vector<cmdline::Argument> arguments;
    std::string error;
    if (!cmdline::splitArguments("arenaweb", argc, argv, flags, arguments, error)) {
        std::cerr << (error + '\n') << std::flush;
        return 2;
    }
    for (const cmdline::Argument& argument : arguments) {
        const std::string& flag = argument.flag;
        const std::string& value = argument.value;
        bool ok = true;
        if (flag.empty()) {
            error = arena::fillIn(webMessages().unexpectedArgument, {value});
            ok = false;
        } else if (flag == "--help") {
            std::cout << webMessages().usage << std::flush;
            // Arguments after --help are not checked, whereas a bad one before it has already
            // returned 2.
            return 0;
        } else if (flag == "--server") {
            ok = !value.empty();
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, webMessages().notHostName);
            options.server = value;
        } else if (flag == "--port") {
            ok = cmdline::parsePort("arenaweb", flag, value, false, options.port, error);
        } else if (flag == "--http-port") {
            ok = cmdline::parsePort("arenaweb", flag, value, true, options.httpPort, error);
        } else if (flag == "--bind") {
            boost::system::error_code ec;
            // Checks the form without looking up names, so "localhost" fails. The parsed address
            // is dropped and the text itself is kept.
            asio::ip::make_address(value, ec);
            ok = !ec;
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, webMessages().notIpAddress);
            options.bind = value;
        } else if (flag == "--play" || flag == "--world") {
            ok = !value.empty();
            if (!ok) error = cmdline::flagError("arenaweb", flag, value, webMessages().notFileName);
            (flag == "--play" ? options.playFile : options.worldFile) = value;
        } else if (flag == "--allow-origin") {
            // The form normalOrigin returns is stored, not the text given. Origins add up when the
            // flag is repeated, while a repeated --server or --bind replaces the earlier value.
            std::optional<std::string> origin = normalOrigin(value);
            ok = origin.has_value();
            if (!ok)
                error = cmdline::flagError("arenaweb", flag, value, webMessages().notOrigin);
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
