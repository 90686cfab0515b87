/*
 * Hands the command line to RunSulvex, whose result becomes the exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) { return RunSulvex(argc, argv); }
