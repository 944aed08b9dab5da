/*
 * Runs the server with the parsed options; a parse result of 0 or more exits first.
 */
#include "webserver.h"

int main(int argc, char** argv) {
    arena::web::WebOptions options;
    int exitCode = arena::web::parseWebArguments(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    return arena::web::runWeb(options);
}
