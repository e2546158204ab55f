/*
 * Hands the command line to voxtrel::shell::run and returns its result as the exit code.
 */
#include "host/shell/app.h"

int main(int argc, char** argv) { return voxtrel::shell::run(argc, argv); }
