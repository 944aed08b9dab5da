/*
 * Passes the command line to keydriveMain and returns its exit code.
 */
#include "keydrive.h"

int main(int argc, char** argv) {
    return arena::keydrive::keydriveMain(argc, argv);
}
