#include "keydrive.h"

int main(int argc, char** argv) {
    return keydriveMain(argc, argv);
}
