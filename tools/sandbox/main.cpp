/*
 * Hands the command line to sandboxMain, whose result becomes the process exit status.
 */
#include "SandboxMain.h"

int main(int argc, char** argv) {
    return lindrel::sandbox::sandboxMain(argc, argv);
}
