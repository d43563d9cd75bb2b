// The desktop program from its start to its end, shared by the program itself (main.cpp) and by
// its test build, which drives the window without a person (tests/app/e2e).
#pragma once

#include <functional>

class TForm1;

// Takes the command line (blanking passwords in the argument memory at once), sets up Qt with
// its Japanese translations and the design fonts, creates the main window and then the hidden
// help window, and runs the event loop; returns the program's exit status. `beforeShow`, when
// given, gets the main window once both windows exist, before it is shown.
int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& beforeShow = {});
