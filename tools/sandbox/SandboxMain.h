#pragma once

namespace lindrel::sandbox {

// The whole of lindrel-sandbox: 0 on success, 1 on a failure, 2 on a usage error.
int sandboxMain(int argc, char** argv);

} // namespace lindrel::sandbox
