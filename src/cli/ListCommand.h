// `sorvane-zip list ARCHIVE`: one line per item, tab-separated: compression method (decimal;
// for a WinZip AES entry the method of its data and the cipher, as "8/aes256"), compressed
// size, uncompressed size, CRC-32 (8 lowercase hex digits), general-purpose flag (4 lowercase
// hex digits), stored name in UTF-8 as ListedName shows it (control characters and bytes that
// are not UTF-8 as "\xNN", invisible and direction characters as "\uNNNN", a backslash as
// "\\"). Returns the exit status: 0, 1 for a file that is missing, not a ZIP archive or
// damaged, 2 for a usage error.
#pragma once

#include <string>
#include <vector>

int RunListCommand(const std::vector<std::string>& args);
