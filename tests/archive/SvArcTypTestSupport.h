// Shared fixtures of the archive-model tests: a temporary folder with real files, and a small
// archive type whose save and load only record what the base class asked of them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/SvArcTyp.h"
#include "platform/Exceptions.h"
#include "platform/HostPath.h"
#include "platform/Text.h"
#include "support/TempFolder.h"

namespace svtest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TTempFolder {
 public:
  const fs::path& Path() const { return FPath; }
  // Creates a file (and its folders) below the folder.
  fs::path File(const std::string& relative, const std::string& content = "x") const {
    const fs::path path = FPath / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path Dir(const std::string& relative) const {
    fs::create_directories(FPath / relative);
    return FPath / relative;
  }

 private:
  test_support::TempFolder FFolder{"svarctyp-"};
  fs::path FPath{FFolder.Host()};
};

// The engine form of a host path.
inline std::u16string Eng(const fs::path& hostPath) {
  return test_support::EngineOf(hostPath.string());
}

// Item-failure reports as the tests compare them.
struct TFailure {
  std::u16string diskName;
  std::u16string storedName;
  TSvProcessType processType;
  TSvErrorClass errorClass;
  int32_t errorCode;
};

// An archive of plain items whose stored names use "/" like the ZIP rule. WriteArchive applies
// the actions as a format writer must (aaDelete removed, others but aaFailed back to aaNone);
// ReadArchive appends the names of `stored`.
class TTestArchive : public TSvArchive {
 public:
  using TSvArchive::TSvArchive;

  int writes = 0;
  int reads = 0;
  bool failWrite = false;
  bool failRead = false;
  std::vector<std::u16string> stored;  // what ReadArchive loads
  std::vector<std::string> calls;      // extraction and test calls
  std::vector<TStream*> inStreamsSeen;
  std::vector<TFailure> failures;

  void RecordFailures() {
    OnProcessItemFailure = [this](TObject*, TSvArchiveItem* item, TSvProcessType type,
                                  TSvErrorClass errorClass, int32_t code) {
      failures.push_back({item->DiskFileName(), item->FileName(), type, errorClass, code});
    };
  }

  std::unique_ptr<TSvArchiveItem> CreateItem(const std::u16string& fileSpec) override {
    auto item = std::make_unique<TSvArchiveItem>();
    item->SetDiskFileName(ExpandDiskName(fileSpec));
    item->SetFileName(MakeStoredName(fileSpec));
    return item;
  }
  std::u16string MakeStoredName(const std::u16string& fileSpec) override {
    return ToForwardSlashes(TSvArchive::MakeStoredName(fileSpec));
  }

  // Access to the protected firing methods and helpers.
  using TSvArchive::CurrentItem;
  using TSvArchive::DoArchiveItemProgress;
  using TSvArchive::DoArchiveProgress;
  using TSvArchive::DoArchiveSaveProgress;
  using TSvArchive::DoConfirmOverwrite;
  using TSvArchive::DoConfirmProcessItem;
  using TSvArchive::DoConfirmSave;
  using TSvArchive::DoProgress;
  using TSvArchive::InStream;
  using TSvArchive::SetCurrentItem;
  using TSvArchive::SetStatus;
  using TSvArchive::Stream;

  // Names of the items, in list order.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (int i = 0; i < Count(); ++i) names.push_back(Items(i)->FileName());
    return names;
  }

 protected:
  void ExtractItemToFile(int index, const std::u16string& fileName) override {
    calls.push_back("file " + std::to_string(index) + " " + U16ToUtf8(fileName));
  }
  void ExtractItemToStream(int index, TStream*) override {
    calls.push_back("stream " + std::to_string(index));
  }
  void TestItem(int index) override { calls.push_back("test " + std::to_string(index)); }
  void ReadArchive() override {
    ++reads;
    for (const std::u16string& name : stored) {
      auto item = std::make_unique<TSvArchiveItem>();
      item->SetFileName(name);
      ItemList().Add(std::move(item));
      if (failRead) throw Exception("unreadable");
    }
  }
  void WriteArchive() override {
    ++writes;
    inStreamsSeen.push_back(InStream());
    if (failWrite) throw EWriteError();
    for (int i = Count() - 1; i >= 0; --i) {
      TSvArchiveItem* item = Items(i);
      if (item->Action() == aaDelete) {
        ItemList().Delete(i);
      } else if (item->Action() != aaFailed) {
        item->SetAction(aaNone);
      }
    }
  }
};

}  // namespace svtest
