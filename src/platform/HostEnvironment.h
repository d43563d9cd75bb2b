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

// The value of an environment variable as UTF-8, taken out of the environment: the variable is
// removed and its value overwritten where the host keeps it (POSIX: the bytes that
// /proc/PID/environ shows; Windows: the runtime's copies and the process's environment block),
// so that neither a program this one starts nor a later reader of the environment finds it.
// Nothing when it is not set.
std::optional<std::string> TakeEnvironmentValue(const char* name);

// Keeps what the process holds (a password) to itself, as far as the host lets a process
// decide that; called first thing in main. Linux: the process becomes non-dumpable
// (PR_SET_DUMPABLE 0): no core dump, and its /proc/PID/environ, mem, maps and fd are closed to
// other processes of the same user, which can no longer attach a debugger either. Windows: the
// program asks for no crash dump of its own; a report that Windows Error Reporting makes of a
// crash carries no heap, where the password lives.
void KeepProcessPrivate();

// Makes the threads of a save cheap in address space, so that a limit on it (ulimit -v) leaves
// room for many of them. POSIX (glibc): the allocator keeps at most two arenas instead of one per
// thread (each reserves 64 MiB), and threads start with 2 MiB stacks instead of 8 MiB; our jobs
// need neither more. Windows: nothing to change (one heap, small stacks already). Called at the
// program's start, before any thread.
void UseLeanThreads();
