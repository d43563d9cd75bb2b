// Temporary folder and private temporary files (swap files of the virtual memory stream,
// spooled standard input). A private file is readable by its owner only and vanishes with its
// handle, so nothing is left behind, even when the process is killed. POSIX: mode 0600 and no
// name on disk from the moment it is open. Windows: opened without sharing and with
// FILE_FLAG_DELETE_ON_CLOSE (the name exists while the file is open).
#pragma once

#include <memory>
#include <string>

#include "platform/Stream.h"

// The host's temporary folder in engine form, with a trailing "\" (POSIX: $TMPDIR, else /tmp;
// Windows: GetTempPathW).
std::u16string TempDirectoryPath();

// Creates a private, already unlinked (Windows: delete-on-close) read/write file in `dir` (engine form), or in the
// temporary folder when `dir` is empty or not an existing folder. The stream's FileName() is a
// name for messages only ("<dir>\VMS<unique>.tmp"). Raises EFCreateError when the host refuses.
std::unique_ptr<TFileStream> CreatePrivateTempFile(const std::u16string& dir,
                                                   const char* prefix = "VMS");

// Creates a new, empty, uniquely named private file (mode 0600) "<prefix><unique>.tmp" in `dir`
// (engine form), or in the temporary folder when `dir` is empty or not an existing folder, and
// returns its engine name; the file stays on disk. Empty when the host cannot create it.
std::u16string CreateNamedTempFile(const std::u16string& dir, const char* prefix = "VMS");
