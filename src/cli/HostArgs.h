// Paths from the command line: host paths made absolute, and their engine form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The absolute host form of a path: a relative path is taken from the current folder, "."
// components, repeated "/" and a trailing "/" are dropped (".." is kept: the host resolves it).
// Empty when the current folder cannot be found.
std::optional<std::string> AbsoluteHostPath(std::string_view hostPath);

// The engine form of AbsoluteHostPath. Empty when the path cannot be addressed in engine form
// (a name holding "\" or ":").
std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath);
