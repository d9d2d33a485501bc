#include "ApplicationMain.h"

// Lindrel reads no arguments, environment or settings: it runs on this machine, with the bundle
// it was started from.
int main(int argc, char** argv) {
    return lindrel::applicationMain(argc, argv, lindrel::platform::Host::forThisMachine(QString()));
}
