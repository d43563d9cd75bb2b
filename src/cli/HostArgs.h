// Paths from the command line: host paths turned into absolute engine paths for the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The absolute engine form of a host path: a relative path is taken from the current folder,
// "." components, repeated "/" and a trailing "/" are dropped (".." is kept: the host resolves
// it). Empty when the path cannot be addressed in engine form (a name holding "\" or ":").
std::optional<std::u16string> AbsoluteEnginePath(std::string_view hostPath);
