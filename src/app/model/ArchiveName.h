// The archive name proposed for a listed path, and the folder part of a path. Both read host
// paths and engine paths alike: "/", "\" and ":" all end a folder.
#pragma once

#include <string>
#include <string_view>

// The path with the text from the last "." of its last component replaced by ".zip", or with
// ".zip" appended when the last component has no ".". Only the last ".", "\", ":" or "/"
// decides, so "/data/.profile" becomes "/data/.zip" and "/data/photos/" becomes
// "/data/photos/.zip".
std::u16string ProposeArchiveName(std::u16string_view path);

// The text up to and including the last "/", "\" or ":" of the path; empty when it has none.
std::u16string FolderPartOf(std::u16string_view path);
