#pragma once

namespace voxtrel::shell {

// Starts the application and runs it until it exits; returns the process's exit status:
// 0 after exit_application, 101 when the configuration context cannot be built, 1 when
// the application cannot be built, 3 when the set-up step fails.
int run(int argc, char** argv);

} // namespace voxtrel::shell
