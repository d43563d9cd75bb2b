// What the host hands a program at its start: its arguments and environment variables, as text
// (UTF-16 and UTF-8, whatever the host's own form: bytes on POSIX, UTF-16 on Windows), and the
// console it writes to.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments after the program's own path, in order. POSIX: the bytes of argv (bytes that
// are no UTF-8 are kept losslessly, see Text.h). Windows: the UTF-16 command line as the system
// splits it (argv of main holds only its ANSI approximation).
std::vector<std::u16string> ProgramArguments(int argc, char** argv);

// Overwrites the text of argument `index` (0 = the first after the program's path) from its
// UTF-16 unit `from` on, in the copy of the command line that other processes of the user can
// read (POSIX: argv, which /proc/PID/cmdline shows; Windows: the process's command line).
void BlankProgramArgument(int argc, char** argv, size_t index, size_t from);

// The value of an environment variable as UTF-8; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

// Makes the console show the program's UTF-8 output as text and obey the terminal control
// sequences of the progress bar, and read typed text as UTF-8 (Windows switches the console's
// code pages and modes; POSIX terminals do this already). Files and pipes are unchanged.
void UseUtf8Console();
