#pragma once
// arenaweb's console and error lines and the bodies of its refusals, designed
// and English (ARENA_LANG=en); gaps "{}" are filled with arena::fillIn.
// arenaweb speaks English in both: the English table only says more where a
// newcomer needs it (which server, what to open); its refusals, flags and
// file errors read the same in both.

#include <string_view>

#include "messagetable.h"

namespace arena::web {

struct WebMessages {
    std::string_view usage;
    // The flags' errors, after "arenaweb: --FLAG: 'VALUE' ".
    std::string_view notHostName;
    std::string_view notIpAddress;
    std::string_view notFileName;
    std::string_view notOrigin;
    std::string_view unexpectedArgument; // {} the argument
    // The console.
    std::string_view pageOnPort;  // {} port, {} host, {} port
    std::string_view cannotServe; // {} address, {} port, {} why
    std::string_view cannotReach; // {} host, {} port, {} why, {} pause in ms
    std::string_view connected;   // {} host, {} port
    std::string_view lost;        // {} host, {} port, {} why, {} pause in ms
    std::string_view serverClosed;
    std::string_view notViewerStream;
    std::string_view fileRefused; // {} the file, {} why
    std::string_view worldRefused; // {} the world file's error
    // The replay file's refusals and warnings (also shown in the page).
    std::string_view tooManyRecords; // {} the most records
    std::string_view lineAndColumn;  // {} line, {} column
    std::string_view noRecordsEmpty;
    std::string_view noRecordsAt; // {} line and column
    std::string_view replayEndsEarly; // {} line and column, {} frames, {} frame|frames
    std::string_view frame;
    std::string_view frames;
    // The bodies of refused HTTP requests.
    std::string_view bodyTooLarge;
    std::string_view headersTooLarge;
    std::string_view badRequest;
    std::string_view noSuchStream;
    std::string_view onlyGetAndHead;
    std::string_view notFound;
    std::string_view otherOrigin;
};

inline constexpr std::string_view webUsage =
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

inline constexpr WebMessages webDesigned{
    webUsage,
    "is not a host name",
    "is not an IP address",
    "is not a file name",
    "is not an origin such as http://host:8080",
    "arenaweb: unexpected argument '{}' (see --help)",
    "arenaweb: page on port {}",
    "arenaweb: cannot serve the page on {}:{} ({})",
    "arenaweb: cannot reach the server at {}:{} ({}); trying again every {} ms",
    "arenaweb: connected to the server at {}:{}",
    "arenaweb: lost the server at {}:{} ({}); trying again every {} ms",
    "it closed the connection",
    "its data is no viewer stream",
    "arenaweb: {}: {}",
    "arenaweb: {}",
    "more than {} records",
    "line {}, column {}",
    "holds no position records (it is empty or only white space)",
    "holds no position records ({}: text that is not a number)",
    "{}: text that is not a number; the replay ends there, after {}{}",
    " frame",
    " frames",
    "the request's body is too large\n",
    "the request's headers are too large\n",
    "bad request\n",
    "no such stream\n",
    "only GET and HEAD\n",
    "not found\n",
    "the stream is open to the page arenaweb serves, not to pages from other origins (see "
    "--allow-origin)\n",
};

// English: the designed table with the lines a newcomer needs said more plainly.
inline constexpr WebMessages webEnglish = [] {
    WebMessages text = webDesigned;
    text.pageOnPort = "arenaweb: page on port {}: open http://{}:{}/ in a browser";
    text.cannotServe =
        "arenaweb: cannot serve the page on {} port {} ({}); choose another with --http-port";
    text.cannotReach = "arenaweb: cannot reach arenasrv at {} port {} ({}; is arenasrv running, "
                       "with this viewer port?); trying again every {} ms";
    text.connected = "arenaweb: connected to arenasrv at {} port {}";
    text.lost = "arenaweb: lost arenasrv at {} port {} ({}); trying again every {} ms";
    return text;
}();

inline const WebMessages& webMessages() {
    return arena::chooseMessages(webDesigned, webEnglish);
}

} // namespace arena::web
