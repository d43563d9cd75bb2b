// Routines shared by the archive model and the ZIP format: classifying and taking apart
// Windows-form paths, the file search by mask with its own wildcard matcher, 8.3 short paths,
// file information, DOS date/time words, temporary names, drive checks, percentages, CRC-32,
// and the classification of caught exceptions for the item-failure event.
// Paths here are engine paths: "\" separates, "/" is accepted on input, a drive is a letter
// and ":", a UNC root is \\server\share. Text is UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The change pending for an item until the next save.
enum TSvArchiveAction : uint8_t {
  aaFailed = 0,
  aaNone = 1,
  aaAdd = 2,
  aaDelete = 3,
  aaFreshen = 4,
  aaMove = 5,
  aaReplace = 6,
  aaStreamAdd = 7,
};

// The class of an item failure reported through the item-failure event.
enum TSvErrorClass : uint8_t {
  ecArchiveError = 0,
  ecInOutError = 1,
  ecFilerError = 2,
  ecFileCreateError = 3,
  ecFileOpenError = 4,
  ecCabError = 5,
  ecOther = 6,
};

// Archive kinds; the three ZIP kinds are consecutive.
enum TSvArchiveType : uint8_t {
  atUnknown,
  atZip,
  atSpannedZip,
  atSelfExtZip,
  atTar,
  atGzip,
  atGzippedTar,
  atCab,
  atBzip2,
  atBzippedTar,
};

// ---- Path classification and editing ---------------------------------------------------------

// The form of a path, by its text alone: 0, 1 or 2, as PathKind tells it.
enum TSvPathKind : uint8_t {
  pkBareName = 0,  // no "\", "/" or ":"
  pkRelative = 1,  // relative with a directory part ("\" or "/")
  pkAbsolute = 2,  // absolute: contains "\\" or ":"
};
TSvPathKind PathKind(const std::u16string& s);
// S with "\" appended, unless S is empty or ends in "\" or ":".
std::u16string AddBackslash(const std::u16string& s);
// Every "/" replaced by "\" (and the reverse).
std::u16string ToBackslashes(std::u16string s);
std::u16string ToForwardSlashes(std::u16string s);
// Number of characters before the N-th "\" (N counted from 1), or the length of S.
int NthBackslashPos(const std::u16string& s, int n);
// Drive (letter and ":" or \\srv\share), directory (up to the last "\") and file name.
void SplitPath(const std::u16string& path, std::u16string& drive, std::u16string& dir,
               std::u16string& name);
// One trailing "\" removed, then the components between backslashes appended to `list`.
void SplitPathParts(const std::u16string& dir, std::vector<std::u16string>& list);
// Dir + Name of SplitPath: the drive or UNC root and the one "\" after a drive removed.
std::u16string StripDrive(const std::u16string& s);
// Leading "..\" groups removed.
std::u16string StripDots(const std::u16string& s);
// The 8.3 short form of an existing path; raises ESvException("Path not found") for a missing
// folder and ESvFileNotFound for a missing final name. On POSIX hosts names are their own
// short names.
std::u16string ShortPathOf(const std::u16string& path);
std::u16string ShortNameOf(const TSearchRec& searchResult);
// Creates every missing folder of `path`; raises EInOutError when one cannot be made.
void CreateDirectoryPath(const std::u16string& path);
// The absolute engine form of `path`: relative paths are taken against `baseDirectory` (the
// process's current directory when it is empty); a path beginning with one "\" is rooted;
// "." and ".." components are folded. The process's current directory is never changed.
std::u16string ExpandFileName(const std::u16string& path, const std::u16string& baseDirectory = {});

// ---- File search and matching ----------------------------------------------------------------

// Appends the matches of one mask to `list`: the mask's directory part followed by the entry's
// name, and "\" for a directory. A relative mask is searched inside `baseDirectory` (the
// process's current directory when empty) and yields relative names. Entries the engine
// cannot address are appended to `unaddressable` (full host paths, UTF-8) when given.
void FindFilesByMask(const std::u16string& mask, uint32_t attr, std::vector<std::u16string>& list,
                     bool recurse, const std::u16string& baseDirectory = {},
                     std::vector<std::string>* unaddressable = nullptr);
// Masks separated by ";", each trimmed of blanks and control characters.
void FindFilesByMaskList(const std::u16string& masks, uint32_t attr,
                         std::vector<std::u16string>& list, bool recurse,
                         const std::u16string& baseDirectory = {},
                         std::vector<std::string>* unaddressable = nullptr);
// What one listed path stands for, taken as it is: a file path names that one file ("*", "?",
// ";" and blanks are part of its name, as a host may allow them); a folder path followed by
// "\*.*" stands for every entry directly inside the folder. Nothing is split or trimmed.
// Matches are appended as FindFilesByMask appends them.
void FindListedFiles(const std::u16string& path, uint32_t attr, std::vector<std::u16string>& list,
                     const std::u16string& baseDirectory = {},
                     std::vector<std::string>* unaddressable = nullptr);
// Source from position sIdx matches Pattern from position pIdx (positions count from 1);
// characters compare exactly (callers upper-case both sides).
bool WildcardMatch(const std::u16string& source, int sIdx, const std::u16string& pattern, int pIdx);
// Both upper-cased in the ASCII range; directory parts must match when the mask has one.
bool FileNameMatches(const std::u16string& name, const std::u16string& mask);

// ---- File information, time and attributes ---------------------------------------------------

struct TSvFileInfo {
  // Modification time, local, at DOS precision; a time before 1980 or after 2107 is the
  // nearest moment DOS can hold (1980-01-01 00:00:00, 2107-12-31 23:59:58).
  TDateTime Time = 0;
  int64_t Size = -1;
  uint32_t Attributes = 0xFFFFFFFFu;
  uint32_t Mode = 0;       // Unix mode derived from the attributes
};
bool ReadFileInfo(const std::u16string& name, TSvFileInfo& info);
// ReadFileInfo for a file just opened by `name`, from what its handle tells, with the file's
// state as opened (`stateKnown` false when the host cannot tell it). False when the attributes
// cannot be told.
bool ReadOpenedFileInfo(TFileStream& file, const std::u16string& name, TSvFileInfo& info,
                        TFileState& state, bool& stateKnown);
int64_t FileSizeOf(const std::u16string& name);
TDateTime FileDateTimeOf(const std::u16string& name);
bool SetFileDateTime(const std::u16string& name, TDateTime dateTime);
void ApplyFileAttributes(const std::u16string& name, uint32_t attr);
// DOS date word (high half) and time word (low half) <-> platform date-time, local time.
TDateTime DosDateTimeToDateTime(uint16_t date, uint16_t time);
uint32_t DateTimeToDosDateTime(TDateTime dateTime);
uint32_t DosToUnixMode(uint32_t attr);
uint32_t UnixModeToDosAttributes(uint32_t mode);
int32_t TimeZoneBiasSeconds();
TDateTime UnixTimeToLocalDateTime(int64_t unixSeconds);
int64_t LocalDateTimeToUnixTime(TDateTime dateTime);
// The current local date and time.
TDateTime NowDateTime();
// Days from 1899-12-30 (day 0 of the platform date-time) to 1970-01-01.
inline constexpr int64_t kUnixEpochDays = 25569;
// The proleptic Gregorian date of a day counted from 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day);

// ---- Temporary files and drives -------------------------------------------------------------

std::u16string GetTempDirectory();
// Name of a new, empty, private file with the prefix "VMS" in `dir` (or the temporary folder);
// empty when it cannot be created.
std::u16string MakeTempFileName(const std::u16string& dir);
char16_t DriveLetterOf(const std::u16string& path);
bool IsRemovableDrive(const std::u16string& path);
int64_t DriveFreeSpace(const std::u16string& path);

// ---- Numbers and checksums -------------------------------------------------------------------

int32_t Percentage(int64_t whole, int64_t part);
// Register update without inversion (see platform/Crc32.h).
void UpdateCrc32(uint32_t& crc, const void* buffer, size_t count);
uint32_t UpdateCrc32Byte(uint8_t b, uint32_t crc);
// Finished CRC-32 of the bytes of an 8-bit string.
uint32_t Crc32OfString(const std::string& s);

// ---- Errors ----------------------------------------------------------------------------------

// Maps any caught exception to the class and code of the item-failure event.
void ClassifyError(const std::exception& e, TSvErrorClass& errorClass, int32_t& errorCode);

// ---- Path parts ------------------------------------------------------------------------------

// The file-name part: what follows the last "\", "/" or ":" (the whole path when none occurs).
std::u16string NamePart(const std::u16string& path);
// The folder part: up to and including the last "\", "/" or ":" (empty when none occurs).
std::u16string FolderPart(const std::u16string& path);
// Appended to a folder path, the mask of every file in that folder.
inline constexpr char16_t kAllFilesMask[] = u"\\*.*";
// `entry` without the first occurrence of `prefix`; the entry itself when the prefix does not
// occur. The names are compared exactly: host file names differ by case, and an entry shortened
// by a prefix of another case would be looked for in the wrong folder.
std::u16string RelativeForm(const std::u16string& entry, const std::u16string& prefix);
