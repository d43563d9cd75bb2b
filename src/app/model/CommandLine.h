// The program's command-line arguments, taken once at start. A "pwd=" argument carries a
// password that every user could read from the process list; once its text has been copied,
// the host's copy of it is blanked (argv, which /proc/<pid>/cmdline and ps show; on Windows the
// process's command line), so the process list no longer shows it.
// The password remains visible to others between the program's start and this call, which
// is the limit of this mitigation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when the argument presets the password: it begins with exactly "pwd=" or "PWD=".
bool IsPasswordArgument(std::u16string_view argument);

// The arguments after the program's own path, as UTF-16 (host bytes that are no UTF-8 are kept
// losslessly, see platform/Text.h), in order. Afterwards the text after "pwd="/"PWD=" of every
// password argument is overwritten in the host's copy (POSIX: with NUL bytes in `argv`).
std::vector<std::u16string> TakeArguments(int argc, char** argv);
