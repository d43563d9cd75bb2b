// Engine paths <-> host paths. The engine speaks Windows-form paths ("\" separates, "/" is
// accepted, drive letters and UNC roots are recognised); the host is POSIX. Only src/platform
// converts, right before it calls the operating system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host path (bytes) for an engine path: every "\" becomes "/", so a path that begins with
// one "\" is absolute from the root. A drive-letter path ("C:...") or a UNC path ("\\srv\...")
// names nothing on a POSIX host, nor does any other path with ":": the result is empty then.
// Escaped host bytes (see Text.h) become their original bytes again.
std::optional<std::string> HostPathOf(std::u16string_view enginePath);

// The engine form of a host path: "/" becomes "\", and a run of "/" one "\" (as POSIX reads it),
// so "//x" is no UNC root and "a//b" no absolute path. A host name that itself contains "\" or ":"
// cannot be addressed in engine form (the engine reads them as a separator and a drive): the
// result is empty then, and callers report the name.
std::optional<std::u16string> EnginePathOf(std::string_view hostPath);
