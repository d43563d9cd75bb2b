// What the pack routine needs of the archive engine: a zipper that creates, fills and saves
// one archive, and a browser that reopens it to count its members. The production pair wraps
// TSvZipper and TSvCustomZipBrowser (SvPackParts.cpp); tests substitute their own to record
// the order of the calls and to reach failures that real files cannot produce. Paths here are
// engine paths.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileState.h"
// TSvZipSaveSettings and its option types (TSvZipSupportedMethod, TSvZipDeflationOption,
// TSvZipEncryption): the front ends take them from here, with the routine that uses them.
#include "zip/SvZipArc.h"
#include "zip/SvZipTyp.h"

// An item the zipper could not take or write, as its archive reported it.
struct TJobItemFailure {
  // The file's engine path; for a name the engine cannot address, the host path as shown.
  std::u16string DiskFileName;
  int32_t ErrorClass = 0;
  int32_t ErrorCode = 0;
  // With a duplicate stored name: the item already in the archive under that name comes from
  // this very file (listed twice, or listed and found in a listed folder), so nothing is lost.
  bool SameFileStored = false;
  // The failure behind a class and code that say little (a file that could not be written
  // into the archive); empty when the engine gave none.
  std::exception_ptr Cause;
};

class TJobZipper {
 public:
  virtual ~TJobZipper() = default;

  virtual void SetTempDirectory(const std::u16string& value) = 0;
  virtual void SetBaseDirectory(const std::u16string& value) = 0;
  virtual std::u16string BaseDirectory() = 0;
  // Set before FileName: a file at that name is replaced by the new archive once it is saved,
  // instead of being opened and added to.
  virtual void SetReplaceExisting(bool value) = 0;
  // Set before FileName: what had the name when the run began. The new archive is delivered
  // only in place of exactly that; a run whose target changed meanwhile fails.
  virtual void SetExpectedTarget(const TNameState& value) = 0;
  virtual void SetFileName(const std::u16string& value) = 0;
  // Method, preset, threads, encryption and the password (the bytes the archive's encryption
  // takes) as one value.
  virtual void SetSaveSettings(const TSvZipSaveSettings& value) = 0;
  virtual void SetAutoSave(bool value) = 0;
  virtual void SetDOSMode(bool value) = 0;
  // `mask` is a listed file's path, or a listed folder's path followed by "\*.*", relative to
  // the base folder where it lies below it; the engine takes it as it is (AddListedPath), so
  // a name holding ";", "*", "?" or blanks at its ends adds that very file.
  virtual void AddFiles(const std::u16string& mask, uint32_t searchAttr) = 0;
  // Items in the attached archive (a query: changes nothing). After Save: the items that
  // reached the archive (an item dropped during the save is gone).
  virtual int32_t Count() = 0;
  virtual void Save() = 0;
  virtual void CloseArchive() = 0;

  // Set before the first call above. Progress: overall percentage of the running operation
  // (0..100). ItemProgress: the item being written (its stored name) and how far it is.
  // ItemFailure: an item was not taken or was dropped.
  std::function<void(uint8_t percent)> OnProgress;
  std::function<void(const std::u16string& storedName, uint8_t percent)> OnItemProgress;
  std::function<void(const TJobItemFailure& failure)> OnItemFailure;
};

class TJobBrowser {
 public:
  virtual ~TJobBrowser() = default;
  virtual void OpenArchive(const std::u16string& fileName) = 0;
  virtual int32_t Count() = 0;
  virtual void CloseArchive() = 0;
};

class TJobComponents {
 public:
  virtual ~TJobComponents() = default;
  virtual std::unique_ptr<TJobZipper> NewZipper() = 0;
  virtual std::unique_ptr<TJobBrowser> NewBrowser() = 0;
};

// The engine's own components.
std::unique_ptr<TJobComponents> NewEngineComponents();
