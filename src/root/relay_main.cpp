/*
 * Hands the process arguments to relayMain and exits with its result.
 */
#include "root/Relay.h"

int main(int argc, char** argv) {
    return lindrel::relay::relayMain(argc, argv);
}
