/*
 * Hands the command line to installerMain and returns its exit status.
 */
#include "InstallerRun.h"

int main(int argc, char** argv) {
    return lindrel::installer::installerMain(argc, argv);
}
