/*
 * Parses the command line into options, then runs the server unless parsing yields an exit code.
 */
#include "server.h"

int main(int argc, char** argv) {
    arena::ServerOptions options;
    int exitCode = arena::parseServerArguments(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    return arena::runServer(options, 0); // standard input
}
