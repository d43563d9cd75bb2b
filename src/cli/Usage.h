// The help texts and the version line of sorvane-zip.
#pragma once

#include <string>
#include <vector>

// The whole help: every command, the environment and the exit statuses.
std::string MainUsage();
// The help of one command: `sorvane-zip create --help`, `list --help`.
std::string CreateUsage();
std::string ListUsage();
// "sorvane-zip 1.0" and a line end.
std::string VersionLine();

// True when `args` ask for help ("-h" or "--help" before a "--").
bool AsksForHelp(const std::vector<std::string>& args);
