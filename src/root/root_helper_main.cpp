/*
 * Passes the process arguments to rootHelperMain, whose result becomes the exit status.
 */
#include "root/RootHelper.h"

int main(int argc, char** argv) {
    return lindrel::roothelper::rootHelperMain(argc, argv);
}
