// Links the whole interface; runs only the parts that need no server.
#include <robot.h>

int main(int argc, char**) {
    if (argc > 99) return startClient() && stopClient() ? 0 : 1;
    return limitValue(200, powerLimit, -powerLimit) == 80 && absValue(-5) == 5 ? 0 : 1;
}
