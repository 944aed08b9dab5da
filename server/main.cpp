#include <unistd.h>

#include "server.h"

int main(int argc, char** argv) {
    ServerOptions options;
    int exitCode = parseServerArguments(argc, argv, options);
    if (exitCode >= 0) return exitCode;
    return runServer(options, STDIN_FILENO);
}
