// The archive name proposed for a listed path. It reads host paths and engine paths alike:
// "/", "\" and ":" all end a folder. (The folder part of a path is FolderPart, which the pack
// routine's header, components/SvPack.h, carries.)
#pragma once

#include <string>
#include <string_view>

// The path with the text from the last "." of its last component replaced by ".zip", or with
// ".zip" appended when the last component has no ".". Only the last ".", "\", ":" or "/"
// decides, so "/data/.profile" becomes "/data/.zip" and "/data/photos/" becomes
// "/data/photos/.zip".
std::u16string ProposeArchiveName(std::u16string_view path);
