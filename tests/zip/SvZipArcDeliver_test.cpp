// How a save reaches the disk: nothing appears before the archive is complete and verified,
// entries read back wrong fail the save with the old file untouched, a file that changes while
// it is read is read once more and otherwise left out with its own failure code, an update
// replaces the old file in one step, and no entry of ours needs a data descriptor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Crc32.h"
#include "zip/SvZipFmt.h"

using namespace zip_arc_test;

namespace {

class ZipArchiveDeliver : public ::testing::Test {
 protected:
  ZipArchiveDeliver() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    fs::create_directories(FSource);
  }
  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    WriteFile(FSource / relative, bytes);
  }
  ino_t Inode(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
};

struct TFailure {
  std::u16string name;
  TSvErrorClass errorClass;
  int32_t code;
};

TEST_F(ZipArchiveDeliver, NothingAppearsUntilTheSaveEndsAndAFailedSaveLeavesNothing) {
  Put("a.txt", TextBytes(5000, 1));
  auto archive = CreateArchive(FZip, FSource, "pw");
  EXPECT_FALSE(fs::exists(FZip));
  archive->AddFiles(u"a.txt", 0);
  archive->OnArchiveSaveProgress = [&](TObject*, uint8_t, bool& abort) {
    EXPECT_EQ(FDir.EntryCount(), 1u) << "only the source folder: the archive is written unnamed";
    abort = true;
  };
  EXPECT_THROW(archive->Save(), ESvUserAbort);
  EXPECT_EQ(FDir.EntryCount(), 1u);
  archive->OnArchiveSaveProgress = nullptr;
  archive->Save();
  EXPECT_EQ(FDir.EntryCount(), 2u);
  EXPECT_TRUE(fs::exists(FZip));
}

// Every entry of ours, encrypted or not, stored or deflated, carries its CRC-32 and sizes in
// its local header and no data descriptor; an encrypted entry's check byte is the CRC's high
// byte (Python's zipfile checks it against exactly that when flag bit 3 is clear).
TEST_F(ZipArchiveDeliver, EntriesNeedNoDataDescriptor) {
  Put("text.txt", TextBytes(40000, 2));
  Put("noise.bin", RandomBytes(3000, 3));
  Put("empty.txt", {});
  for (const std::string password : {"", "secret"}) {
    fs::remove(FZip);
    auto archive = CreateArchive(FZip, FSource, password);
    archive->AddFiles(u"*.*", 0);
    archive->Save();
    archive.reset();
    const TArchiveView v = ParseArchive(ReadFile(FZip));
    ASSERT_EQ(v.entries.size(), 3u);
    for (const TEntryView& e : v.entries) {
      EXPECT_FALSE(e.hasDescriptor) << e.name;
      EXPECT_EQ(e.flag, password.empty() ? 0 : kFlagEncrypted) << e.name;
    }
    ExpectContiguous(v);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    std::string error;
    EXPECT_TRUE(PythonRead(FZip, password, members, error)) << error;
  }
}

// An entry whose data does not give the CRC-32 its headers claim (a helper that lies here; a
// faulty encoder, cipher or disk in real life) fails the save: the message names the archive
// and the entry, and the old archive stays as it was.
TEST_F(ZipArchiveDeliver, EntryThatDoesNotReadBackFailsTheSaveAndKeepsTheOldFile) {
  Put("a.txt", TextBytes(5000, 4));
  {
    auto first = CreateArchive(FZip, FSource, "pw");
    first->AddFiles(u"a.txt", 0);
    first->Save();
  }
  const std::vector<uint8_t> old = ReadFile(FZip);
  for (const bool encrypted : {false, true}) {
    auto archive = OpenArchive(FZip, FSource);
    archive->SetPassword(encrypted ? "pw" : "");
    archive->InsertHelper = [](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
      CompressFileItem(a, item, out);
      item->SetCRC32(item->CRC32() ^ 1);
    };
    Put("b.txt", TextBytes(7000, 5));
    archive->AddFiles(u"b.txt", 0);
    try {
      archive->Save();
      ADD_FAILURE() << "saved";
    } catch (const ESvZipVerifyFailed& e) {
      EXPECT_NE(std::string(e.what()).find("b.txt"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(FZip.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(FZip), old);
    EXPECT_EQ(FDir.EntryCount(), 2u);
  }
}

// A file that changes while it is read is read once more; one that changes on every read is
// left out and reported as changed (its own code), never stored in part or as something it
// never was.
TEST_F(ZipArchiveDeliver, FileChangedWhileReadIsReadAgainOnceThenLeftOut) {
  for (const std::string password : {"", "secret"}) {
    for (const int changes : {1, 2}) {
      const std::vector<uint8_t> original = TextBytes(3u << 20, 6);
      Put("log.txt", original);
      Put("other.txt", TextBytes(1000, 7));
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, password);
      archive->AddFiles(u"log.txt", 0);
      archive->AddFiles(u"other.txt", 0);
      // The file shrinks to half its size once during each of the first `changes` reads of it
      // (a log cut down by its rotation, say).
      int reads = 0, changedIn = 0;
      archive->InsertHelper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
        if (item->FileName() == u"log.txt") ++reads;
        CompressFileItem(a, item, out);
      };
      archive->OnProgress = [&](uint8_t, bool&) {
        if (reads <= changes && changedIn != reads) {
          fs::resize_file(FSource / "log.txt", fs::file_size(FSource / "log.txt") / 2);
          changedIn = reads;
        }
      };
      std::vector<TFailure> failures;
      archive->OnProcessItemFailure = [&](TObject*, TSvArchiveItem* item, TSvProcessType,
                                          TSvErrorClass c, int32_t code) {
        failures.push_back({item->FileName(), c, code});
      };
      archive->Save();
      archive.reset();
      std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
      std::string error;
      ASSERT_TRUE(PythonRead(FZip, password, members, error)) << error;
      if (changes == 1) {
        EXPECT_TRUE(failures.empty());
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members[0].second, ReadFile(FSource / "log.txt")) << "the file as read again";
      } else {
        ASSERT_EQ(failures.size(), 1u) << password;
        EXPECT_EQ(failures[0].name, u"log.txt");
        EXPECT_EQ(failures[0].errorClass, ecArchiveError);
        EXPECT_EQ(failures[0].code, ESvFileChanged().ErrorCode());
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].first, "other.txt");
      }
    }
  }
}

// An update is a new file too: the old one keeps its name until the new one is complete, the
// archive then reads the new one (a second update copies its entries from there).
TEST_F(ZipArchiveDeliver, UpdateReplacesTheFileInOneStep) {
  Put("a.txt", TextBytes(5000, 8));
  Put("b.txt", TextBytes(6000, 9));
  Put("c.txt", TextBytes(7000, 10));
  {
    auto first = CreateArchive(FZip, FSource, "pw");
    first->AddFiles(u"a.txt", 0);
    first->Save();
  }
  const ino_t before = Inode(FZip);
  auto archive = OpenArchive(FZip, FSource, fmOpenRead);
  archive->SetPassword("pw");
  archive->AddFiles(u"b.txt", 0);
  archive->Save();
  EXPECT_NE(Inode(FZip), before);
  archive->AddFiles(u"c.txt", 0);
  archive->Save();
  archive.reset();
  EXPECT_EQ(FDir.EntryCount(), 2u) << "the source folder and the archive, nothing else";
  std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
  std::string error;
  ASSERT_TRUE(PythonRead(FZip, "pw", members, error)) << error;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].second, ReadFile(FSource / "a.txt"));
  EXPECT_EQ(members[2].second, ReadFile(FSource / "c.txt"));
}

// The archive's own file, reached under another name (a hard link here), is never a source.
TEST_F(ZipArchiveDeliver, ArchiveFileUnderAnotherNameIsNotAddedToItself) {
  Put("a.txt", TextBytes(5000, 11));
  {
    auto first = CreateArchive(FZip, FSource, "pw");
    first->AddFiles(u"a.txt", 0);
    first->Save();
  }
  ASSERT_EQ(::link(FZip.c_str(), (FSource / "copy.zip").c_str()), 0);
  auto archive = OpenArchive(FZip, FSource, fmOpenRead);
  archive->AddFiles(u"*.*", 0);
  EXPECT_EQ(archive->Count(), 1) << "a.txt is there already, copy.zip is the archive itself";
}

}  // namespace
