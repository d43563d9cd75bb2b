// Engine paths <-> host paths. The engine speaks Windows-form paths ("\" separates, "/" is
// accepted, drive letters and UNC roots are recognised). On a POSIX host they are converted
// right before the operating system is called; on Windows engine paths are host paths, and the
// host form of a path is its UTF-8 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host path for an engine path.
// POSIX: bytes; every "\" becomes "/", so a path that begins with one "\" is absolute from the
// root. A drive-letter path ("C:...") or a UNC path ("\\srv\...") names nothing on a POSIX
// host, nor does any other path with ":": the result is empty then. Escaped host bytes (see
// Text.h) become their original bytes again.
// Windows: the UTF-8 text of the engine path.
std::optional<std::string> HostPathOf(std::u16string_view enginePath);

// The engine form of a host path.
// POSIX: "/" becomes "\", and a run of "/" one "\" (as POSIX reads it), so "//x" is no UNC root
// and "a//b" no absolute path. A host name that itself contains "\" or ":" cannot be addressed
// in engine form (the engine reads them as a separator and a drive): the result is empty then,
// and callers report the name.
// Windows: the UTF-16 text of the host path with "/" turned into "\".
std::optional<std::u16string> EnginePathOf(std::string_view hostPath);

// The absolute host path of a path as a user gave it (a command-line argument): a relative
// path is taken from the current folder; "." components, repeated separators and a trailing
// separator are dropped, and ".." is resolved as the system resolves it: on POSIX the parent
// of what the path before it names, through a link the parent of the folder the link leads to
// (a ".." after a path that names no folder stays, with the rest, as written); on Windows by
// text. Empty when the current folder cannot be found.
std::optional<std::string> AbsoluteHostPath(std::string_view hostPath);

// The engine form of AbsoluteHostPath. Empty when the path cannot be addressed in engine form.
std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath);

// True when the system reads an absolute path (AbsoluteEnginePath) as a device, not a file:
// on Windows a name such as CON, PRN, AUX, NUL, COM1 or LPT1, with or without an extension, in
// any folder, unless a file of exactly that name exists there. Never on POSIX.
bool NamesDevice(std::u16string_view enginePath);
