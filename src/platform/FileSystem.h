// Files and folders of the host, addressed by engine paths (see HostPath.h). Attributes follow
// links. A Windows entry has its real attribute bits (read-only 1, hidden 2, system 4,
// directory 16, archive 32; the others are left out). A POSIX entry's are mapped onto them:
//   directory 16 = a directory; hidden 2 = the name begins with ".";
//   system 4 = neither a regular file nor a directory (fifo, socket, device);
//   read-only 1 = the owner may not write; archive 32 = a regular file.
// A dangling link does not exist. Nothing here opens an entry that is not a regular file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileState.h"

// windows.h, when a file includes it first, maps these names onto its ...W functions.
#if defined(_WIN32)
#undef DeleteFile
#undef SetFileAttributes
#endif

inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faSysFile = 0x04;
inline constexpr uint32_t faVolumeID = 0x08;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;

// Platform date-time: days since 1899-12-30, fraction = time of day (local time).
using TDateTime = double;

// Why a file that a search without the system bit leaves out (faSysFile) is not archived, in
// the host's words: on POSIX it is no regular file (a fifo, a socket, a device); on Windows it
// is a file that carries the system attribute.
std::string SystemFileReason();

// True when faSysFile marks a file left out by choice (Windows: the system attribute), false
// when it marks an entry that is no regular file and cannot be archived at all (POSIX).
bool SystemFilesLeftOutByRule();

// True when the file lies on a file system that makes its files up as they are read (Linux:
// proc, sysfs, debugfs, tracefs, securityfs, configfs, cgroup, pstore): the size the system
// gives for them (0, or a page) is not what reading them yields. False elsewhere.
bool SizeIsMadeUp(const std::u16string& path);

// True when something that is not a directory exists at the path (links followed).
bool FileExists(const std::u16string& path);
// True when a directory exists at the path (links followed).
bool DirectoryExists(const std::u16string& path);
// Deletes a file; false when it could not be deleted.
bool DeleteFile(const std::u16string& path);
// Creates one directory; raises EInOutError (with errno) when it cannot be made.
void CreateDir(const std::u16string& path);

// Attribute data of one entry (links followed).
struct TFileAttributeData {
  uint32_t Attributes = 0;
  int64_t Size = 0;
  int64_t ModifiedUnix = 0;  // seconds since 1970-01-01 UTC
  uint32_t Mode = 0;         // POSIX st_mode (Windows: the mode the attributes stand for)
  uint64_t Device = 0;       // identity of the entry (st_dev, st_ino; Windows: volume serial
  uint64_t Inode = 0;        // number, file index): two paths with the same identity name the
                             // same file or folder
};
// False when the entry does not exist or cannot be queried.
bool GetFileAttributeData(const std::u16string& path, TFileAttributeData& data);
// For a file just opened by `path`: what GetFileAttributeData tells of the path and FileStateOf
// of the open file, with as few queries as the host allows (POSIX: none beyond the one the
// opening made of the new descriptor, which is the entry the path names). False when the
// attributes cannot be told; `stateKnown` is false when the state cannot.
bool DescribeOpenedFile(TFileStream& file, const std::u16string& path, TFileAttributeData& data,
                        TFileState& state, bool& stateKnown);

// Sets the modification time (Unix seconds); false on failure.
bool SetFileModified(const std::u16string& path, int64_t unixSeconds);
// Sets the attributes (POSIX: maps the read-only bit onto the owner's write permission); false
// on failure.
bool SetFileAttributes(const std::u16string& path, uint32_t attributes);

// One entry found by a folder search.
struct TSearchRec {
  std::u16string Name;       // the entry's own name (engine form)
  std::u16string ShortName;  // the 8.3 name, else the entry's own name (always on POSIX)
  uint32_t Attr = 0;         // attribute bits as above
  uint64_t Device = 0;       // identity of the entry (links followed), see TFileAttributeData
  uint64_t Inode = 0;
};

// How much a folder search finds out about each entry.
enum class TSearchDetail : uint8_t {
  // Every attribute bit and the identity of every entry: one stat call per entry.
  Full,
  // The read-only bit is left out (0) and only folders carry their identity (Device, Inode):
  // entries whose type the folder listing already gives cost no stat call. Links are still
  // followed, and the attribute filter works exactly as with Full.
  Quick,
};

// Lists the entries of the folder part of `mask` (engine form) that pass the attribute filter:
// an entry with none of hidden, system, directory passes; one with any of them passes only when
// that bit is also in `attr`. With wildcards ("*", "?") in the last component every passing
// entry of the folder is returned (the caller filters by name; "." and ".." are never
// returned); without wildcards only the entry of exactly that name, if it exists. A missing or
// unreadable folder yields nothing. Host names that the engine cannot address (not valid
// UTF-8, or containing "\" or ":") are not returned but appended to `unaddressable` (full host
// paths, bytes as on disk; a folder's path ends in "/") when it is given, if they pass the
// attribute filter.
std::vector<TSearchRec> FindEntries(const std::u16string& mask, uint32_t attr,
                                    std::vector<std::string>* unaddressable = nullptr,
                                    TSearchDetail detail = TSearchDetail::Full);

// What is at a path, and when nothing usable is, why (links followed).
enum class TPathState : uint8_t {
  File,  // something that is not a directory (a regular file, a fifo, a device)
  Directory,
  Missing,           // nothing there, or a folder on the way is missing or no folder
  DanglingLink,      // a link that leads nowhere
  LinkLoop,          // links that lead round in a circle
  PermissionDenied,  // a folder on the way may not be searched
  TooLong,           // the path, or a name in it, is longer than the system allows
  Unreachable,       // any other failure; Error holds the system's code
};
struct TPathProbe {
  TPathState State = TPathState::Missing;
  int Error = 0;            // the system's error code when the path could not be examined
  uint32_t Attributes = 0;  // with File and Directory: the attribute bits as above
};
TPathProbe ProbePath(const std::u16string& path);

// 0 when the file opens for reading, else the system's error code (never blocks on a fifo).
int ReadOpenError(const std::u16string& path);

// An entry that a walk through a folder tree passes over: it is no subfolder to enter and no
// file that a search for "*.*" without hidden and system files takes.
enum class TPassedOverKind : uint8_t {
  Hidden,           // a hidden file (POSIX: its name begins with "."; Windows: the attribute)
  Special,          // a fifo, socket or device (Windows: a file with the system attribute)
  DanglingLink,     // a link that leads nowhere
  LinkLoop,         // links that lead round in a circle
  FolderSeenAgain,  // a folder already walked (a link back up the tree, or a second link)
  Unlistable,       // a folder that cannot be listed (Error: permission, too long a path, ...)
  Unreachable,      // an entry that cannot be examined (Error: the system's code)
  Unaddressable,    // a folder whose name the engine cannot address
};
struct TPassedOver {
  std::string HostPath;  // bytes as on disk; a folder's path ends in "/"
  TPassedOverKind Kind;
  int Error = 0;
};
struct TFolderWalk {
  // `dir` itself (when it can be listed) and every subfolder at any depth, as engine paths.
  std::vector<std::u16string> Folders;
  std::vector<TPassedOver> PassedOver;
};
// Walks `dir` depth-first: a folder comes right before its own subfolders, siblings in the
// order the file system lists them. Hidden and system folders are included. Links are
// followed, but no folder is entered twice (link loops end). Nothing is raised: what cannot be
// entered or examined is reported in PassedOver and the walk goes on.
TFolderWalk WalkFolder(const std::u16string& dir);

// Every subfolder of `dir` at any depth (WalkFolder without `dir` itself). A folder that
// cannot be listed raises EInOutError. Subfolders whose names the engine cannot address are
// not listed but appended to `unaddressable` (host paths ending in "/") when it is given.
std::vector<std::u16string> ListSubdirectoriesDeep(
    const std::u16string& dir, std::vector<std::string>* unaddressable = nullptr);

// The process's current directory in engine form (no trailing "\").
std::u16string GetCurrentDir();
// The folder of the running executable in engine form, with a trailing "\".
std::u16string ExecutableDirectory();

// Free bytes available to the caller on the volume of the path (or, when the path does not
// exist, of its folder); -1 when unknown.
int64_t DiskFreeSpace(const std::u16string& path);
