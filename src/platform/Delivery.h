// Delivery of a new file under its final name in one step. The file is written first where no
// reader can find it: in the folder of its final name (so the last step is a rename within one
// volume) but without a name there, or under a private name that every exit of the program
// removes. Only once it is complete, written to the disk and checked does it take the final
// name, in one step: a reader of that name sees the old file or the complete new one, never a
// part of it, and a program killed at any moment leaves the old file untouched and nothing
// else behind.
//
// POSIX: an O_TMPFILE file linked into place (linkat), where the file system offers it; else a
// private dot-name in the same folder. Replacing a file takes two steps on POSIX (a link to a
// private name, then a rename over the target): a program killed between them (the signals
// that can be held back are held back there) leaves the complete new file under the private
// name, and the next delivery to that target removes it.
// Windows: a private name in the same folder, marked delete-on-close (or delete-pending where
// that mark is missing) until just before it is renamed onto the target through its own handle
// (the target replaced in one step, or the rename refused when the name is taken and no
// replacing was asked for).
#pragma once

#include <memory>
#include <string>

#include "platform/FileState.h"
#include "platform/Stream.h"

class TDeliveryFile {
 public:
  // Creates the new, empty file for `target` (engine path) in the folder of `target`. Raises
  // EFCreateError naming the target when the folder does not take it (missing, read-only, no
  // room).
  explicit TDeliveryFile(const std::u16string& target);
  // A file that was not delivered vanishes.
  ~TDeliveryFile();
  TDeliveryFile(const TDeliveryFile&) = delete;
  TDeliveryFile& operator=(const TDeliveryFile&) = delete;

  // The file, open for reading and writing. Its write and resize errors name the target.
  TFileStream& Stream() { return *FStream; }
  // The identity of the new file (it never equals that of the file it replaces).
  const TFileIdentity& Identity() const { return FIdentity; }
  const std::u16string& Target() const { return FTarget; }

  // Writes the file's contents to the disk and gives it the target's name; then writes the
  // folder's entry to the disk. With `replace`, whatever has the name is replaced (a link is
  // replaced as a name and never followed; a regular file's permissions, on Windows its
  // attributes, pass to the new file);
  // without it, any entry of that name that appeared meanwhile, a dangling link included,
  // makes delivery fail. Failure raises EFCreateError naming the target and leaves the name as
  // it was. The stream stays open on the delivered file.
  void Deliver(bool replace);
  // Delivers in place of exactly what had the name when `expected` was noted (NameStateOf,
  // when the run began): when nothing had it, as Deliver(false); otherwise as Deliver(true),
  // but only while the name still holds that very entry unchanged (identity, size and
  // modification time), checked as the last step before the name is taken. Anything else at
  // the name (another run's archive, a file changed or removed meanwhile) makes delivery fail
  // with EFCreateError and is left as it is.
  void Deliver(const TNameState& expected);
  bool Delivered() const { return FDelivered; }
  // The stream, handed over (after delivery: a handle on the delivered file).
  std::unique_ptr<TFileStream> ReleaseStream() { return std::move(FStream); }

 private:
  void DeliverAs(bool replace, const TNameState* expected);

  std::u16string FTarget;
  std::string FHostTarget;
  std::string FHostFolder;
  std::string FPrivateName;  // host path of the private name, when the folder needed one
#if defined(_WIN32)
  std::u16string FPrivatePath;  // the private name, where the file is written
  bool FDeleteOnClose = false;  // the system removes the file if it is never delivered
  bool FDeletePending = false;  // the same, through a pending deletion (older systems, Wine)
#endif
  std::unique_ptr<TFileStream> FStream;
  TFileIdentity FIdentity;
  bool FDelivered = false;
};

// Why delivery over a noted target fails when the name holds something else by then.
inline constexpr const char* kTargetChangedMeanwhile =
    "The file of that name changed meanwhile; it is left as it is.";

// Whether any entry has that name; a link counts as itself (a dangling link exists).
bool NameExists(const std::u16string& path);

// The name a message shows for an engine path: the host path, printable.
std::string ShownFileName(const std::u16string& path);
