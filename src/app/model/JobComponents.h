// What the compression job needs of the archive engine: a zipper that creates, fills and saves
// one archive, and a browser that reopens it to count its members. The production pair wraps
// TSvZipper and TSvCustomZipBrowser (JobEngine.cpp); tests may substitute their own to reach
// failures that real files cannot produce. Paths here are engine paths.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TJobZipper {
 public:
  virtual ~TJobZipper() = default;

  virtual void SetTempDirectory(const std::u16string& value) = 0;
  virtual void SetBaseDirectory(const std::u16string& value) = 0;
  virtual std::u16string BaseDirectory() = 0;
  // Set before FileName: a file at that name is replaced by the new archive once it is saved,
  // instead of being opened and added to.
  virtual void SetReplaceExisting(bool value) = 0;
  virtual void SetFileName(const std::u16string& value) = 0;
  // Bytes in the system's ANSI code page.
  virtual void SetPassword(const std::string& value) = 0;
  virtual void SetAutoSave(bool value) = 0;
  virtual void SetDOSMode(bool value) = 0;
  virtual void AddFiles(const std::u16string& mask, uint32_t searchAttr) = 0;
  virtual void Save() = 0;
  virtual void CloseArchive() = 0;

  // Set before the first call above. Progress: overall percentage of the running operation
  // (0..100). ItemFailure: an item was dropped, with the error class and code the engine
  // reported.
  std::function<void(uint8_t percent)> OnProgress;
  std::function<void(int32_t errorClass, int32_t errorCode)> OnItemFailure;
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
