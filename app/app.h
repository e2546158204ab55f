#pragma once

class QIcon;

namespace voxtrel::shell {

// The application icon at every size the program ships.
QIcon applicationIcon();

// Starts the application and runs it until it exits; returns the process's exit status:
// 0 after exit_application, 101 when the configuration context cannot be built, 1 when
// the application cannot be built, 3 when the set-up step fails.
int run(int argc, char** argv);

} // namespace voxtrel::shell
