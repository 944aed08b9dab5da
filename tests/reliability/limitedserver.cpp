// Runs arenasrv under lowered resource limits, so that tests can exhaust them.
// "--nofile N" sets the soft and hard open-files limit (the server raises soft
// to hard), "--address-space BYTES" the address-space limit, "--file-size
// BYTES" the largest file it may write; all other arguments go to arenasrv
// unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> args{const_cast<char*>(ARENA_REAL_SERVER_PATH)};
    for (int i = 1; i < argc; ++i) {
        int resource = std::strcmp(argv[i], "--nofile") == 0          ? RLIMIT_NOFILE
                       : std::strcmp(argv[i], "--address-space") == 0 ? RLIMIT_AS
                       : std::strcmp(argv[i], "--file-size") == 0     ? RLIMIT_FSIZE
                                                                      : -1;
        if (resource >= 0 && i + 1 < argc) {
            rlim_t value = std::strtoull(argv[++i], nullptr, 10);
            rlimit limit{value, value};
            if (::setrlimit(resource, &limit) != 0) {
                std::perror("limitedserver: setrlimit");
                return 126;
            }
            continue;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::perror("limitedserver: execv");
    return 127;
}
