// `sorvane-zip create`: the compression job of the window, driven by flags instead of
// questions. Returns the exit status (0 done, 1 failure, 2 usage error or refusal, 3 some
// listed files were not archived).
#pragma once

#include <string>
#include <vector>

int RunCreateCommand(const std::vector<std::string>& args);
