// sorvane: the desktop program (see app/views/Program.h).
#include "app/views/Program.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }
