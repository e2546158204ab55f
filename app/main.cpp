/*
 * Passes the process's arguments to run and returns its exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return voxtrel::shell::run(argc, argv); }
