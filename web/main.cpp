/*
 * Starts arenaweb; a parse result of 0 or more is the exit code.
 */
#include "webserver.h"

int main(int argc, char** argv) {
    WebOptions options;
    int exitCode = parseWebArguments(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    return runWeb(options);
}
