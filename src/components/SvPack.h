// The pack routine below every front end: from a list of paths to one verified archive, with an
// account of everything listed or found that did not go into it. The front ends ask their
// questions before it and tell the user its outcome after it; the routine itself shows nothing
// and asks nothing.
//
// The sequence: sort the paths into plain files and folders (each folder with all its
// subfolders), create a zipper, set its temporary folder, base folder, name and password, add
// every plain file by its path relative to the base folder and every folder by its relative
// mask "\*.*", save, close, reopen the archive with a browser and count its members.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// FolderPart: the routine takes the base folder as the folder part of a listed path; a front
// end that proposes a folder for the same paths (the window's save dialog) takes it the same way.
#include "archive/SvUtils.h"
#include "components/SvPackParts.h"

// Passwords shorter than this (UTF-16 units) are worth a question or a warning.
inline constexpr size_t kMinimumSafePasswordLength = 10;

// The bytes the archive stores `password` as: each character in the ANSI code page exactly,
// with no replacement character and no look-alike. Nothing when some character has no exact
// form there; the password would then not be the one the user typed.
std::optional<std::string> StoredPasswordBytes(std::u16string_view password);
// The bytes `encryption` derives its keys from: StoredPasswordBytes for the traditional cipher
// (what Windows Explorer and 7-Zip on Windows send), the UTF-8 form for WinZip AES (what 7-Zip
// and WinZip use everywhere). Nothing when the traditional cipher's code page lacks a character.
std::optional<std::string> PasswordBytes(TSvZipEncryption encryption,
                                         std::u16string_view password);

// True when the text holds a control character (U+0000..U+001F, U+007F..U+009F: a tab, an
// escape, ...): nobody can type one into the password field of Explorer or 7-Zip.
bool HoldsControlCharacter(std::u16string_view password);

// Why something did not go into the archive.
enum class TNotArchivedKind : uint8_t {
  NotFound,          // a listed path where nothing is (any more)
  Hidden,            // a hidden file: skipped on purpose
  Special,           // a fifo, socket or device (Windows: a file with the system attribute)
  InUse,             // another program holds it open without sharing
  DanglingLink,      // a link that leads nowhere
  LinkLoop,          // links that lead round in a circle
  FolderSeenAgain,   // a link to a folder that is archived already (a loop back up, or a twin)
  PermissionDenied,  // a file that may not be read, a folder that may not be entered
  TooLong,           // a path longer than the system allows
  Unaddressable,     // a name the engine cannot address ("\", ":" or bytes that are not UTF-8)
  NameClash,         // another file of that name, letter case aside, is in the archive already
  Changed,           // it changed while it was read
  SizeNotTold,       // a file the system makes up as it is read (Linux: /proc, /sys): no size
  ArchiveItself,     // it is the archive's own file
  TempFolder,        // the temporary folder could not take the item's work file
  Unreadable,        // any other failure to read it
};

struct TNotArchived {
  // Host form, as the user knows it; a folder's path ends in "/". Bytes of a host name that are
  // not UTF-8 are kept as U+DC80..U+DCFF (Text.h), for the front end to show as it shows them.
  std::u16string Path;
  TNotArchivedKind Kind = TNotArchivedKind::Unreadable;
  std::string Detail;  // the system's words, or the folder concerned, where they add something
  // A listed path at which a file exists (one of PlainFileCount), not something in a folder.
  bool Listed = false;
};

// One line of English for the user: why the entry is not in the archive.
std::string ReasonText(const TNotArchived& entry);

// True when the entry is left out by the tool's rules, not for want of something: a hidden
// file, or a file with the system attribute (Windows; on POSIX faSysFile marks an entry that
// is no regular file, which cannot be archived).
bool LeftOutByRule(const TNotArchived& entry);

struct TPackRequest {
  std::vector<std::u16string> Paths;  // host paths of files and folders, in list order
  std::u16string ArchiveName;         // host path of the archive to write
  // Method, preset, threads, encryption and the password's bytes as the encryption takes them
  // (PasswordBytes); an empty password: no encryption.
  TSvZipSaveSettings Settings;
  // An existing file at the name is replaced once the new archive is complete.
  bool ReplaceExisting = false;
  // What had the archive's name when the run began (NameStateOf, noted where the front end
  // asked or answered the question about an existing file); the routine notes it at its start
  // when it is unset. The archive is delivered only in place of exactly that: a run whose
  // target another run replaced, or anything else changed, meanwhile fails and keeps what is
  // there.
  std::optional<TNameState> Target;
  // Hidden files go in too (the search takes faHidden); system files stay out.
  bool IncludeHidden = false;
};

struct TPackOutcome {
  // A new archive was delivered at the name; false when nothing reached it (nothing listed
  // exists, or every item failed while the archive was written): nothing is written then.
  bool Written = false;
  // Listed paths at which a file (not a folder) exists, each file once: a file listed again
  // (the same path, or another spelling the archive finds to be that file) counts once.
  int32_t PlainFileCount = 0;
  int32_t Count = 0;           // members of the reopened archive; 0 when nothing was written
  std::vector<TNotArchived> NotArchived;  // in the order they were met
};

struct TPackEvents {
  // The overall percentage while the archive is written.
  std::function<void(uint8_t percent)> Progress;
  // The item being written (stored name) and its own percentage.
  std::function<void(const std::u16string& storedName, uint8_t percent)> ItemProgress;
  // After each mask has been added (a window repaints here).
  std::function<void()> Added;
  // The save is about to start with this many items.
  std::function<void(int32_t items)> Saving;
  // The outcome, once the archive has been reopened and counted and before the browser lets it
  // go (or right after the save when nothing was written).
  std::function<void(const TPackOutcome& outcome)> Checked;
};

// Runs the sequence above. The base folder is the folder part of the first listed path that
// the engine can address and whose folder exists. When nothing listed exists, no zipper is
// made and nothing is written. Failures of the job as a whole (the archive cannot be created,
// written or verified) are raised; single entries that cannot be archived are reported in the
// outcome and the rest is archived.
TPackOutcome Pack(const TPackRequest& request, TJobComponents& components,
                  const TPackEvents& events = {});
