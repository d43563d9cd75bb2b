// The check of a written archive: entries of every size go through it in batches, large ones
// decrypted in runs from the keys noted at their checkpoints, and checked part by part while
// they are written; a byte changed after compression, keys noted wrong or a part told wrong
// fail the save with the entry named, an entry without usable checkpoints is still checked in
// one pass, and what was found in data that was cut back and written again counts for nothing;
// thousands of tiny entries go through in batches cut by their count; a system that refuses
// threads gets the check done with fewer of them, or on the caller's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipVerify.h"

using namespace zip_arc_test;

namespace {

class ZipVerify : public ::testing::Test {
 protected:
  ZipVerify() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    fs::create_directories(FSource);
    // Small entries around one large entry of many checkpoints and more than a batch, most
    // of it incompressible.
    for (int i = 0; i < 40; ++i)
      Put("s" + std::to_string(i) + ".txt", TextBytes(static_cast<size_t>(i * 977 % 30000), i));
    std::vector<uint8_t> big = RandomBytes(5u << 20, 1);
    const std::vector<uint8_t> text = TextBytes(900000, 2);
    big.insert(big.end(), text.begin(), text.end());
    Put("big.bin", big);
  }
  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    WriteFile(FSource / relative, bytes);
    FFiles[relative] = bytes;
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
  std::map<std::string, std::vector<uint8_t>> FFiles;
};

TEST_F(ZipVerify, EntriesOfEverySizeReadBack) {
  for (const std::string password : {"", "pw"}) {
    for (const uint32_t threads : {1u, 2u, 8u}) {
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, password);
      archive->SetThreads(threads);
      archive->AddFiles(u"*.*", 0);
      ASSERT_NO_THROW(archive->Save()) << password << threads;
      archive.reset();
      std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
      std::string error;
      ASSERT_TRUE(PythonRead(FZip, password, members, error)) << error;
      ASSERT_EQ(members.size(), FFiles.size());
      for (const auto& [name, bytes] : members) EXPECT_EQ(bytes, FFiles[name]) << name;
    }
  }
}

// A large entry last: its parts are checked as jobs on many threads while it is written, and
// the last of them after it, at the end of the save; none of that may be lost or left running.
TEST_F(ZipVerify, ALargeLastEntryEndsTheCheckOnSeveralInflatingThreads) {
  for (int round = 0; round < 4; ++round) {
    for (const std::string password : {"", "pw"}) {
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, password);
      archive->SetThreads(8);
      archive->AddFiles(u"s1.txt", 0);
      archive->AddFiles(u"big.bin", 0);
      ASSERT_NO_THROW(archive->Save()) << password << round;
    }
  }
}

// What the helper does to the large entry after compressing it, and whether the save must
// still pass.
struct TTamper {
  const char* what;
  void (*apply)(TSvZipItem& item, std::vector<uint8_t>& data);
  bool passes;
  const char* fault;  // part of the message when it fails
};

const TTamper kTampers[] = {
    {"a byte changed in the middle of the data",
     [](TSvZipItem&, std::vector<uint8_t>& data) { data[data.size() / 2] ^= 0x40; }, false, ""},
    {"the keys of one checkpoint noted wrong",
     [](TSvZipItem& item, std::vector<uint8_t>&) {
       std::vector<TSvZipCipherKeys> keys = item.TakeCipherCheckpoints();
       keys.at(5).Key[1] ^= 1;
       item.SetCipherCheckpoints(keys);
     },
     false, "decrypt as one stream"},
    {"no checkpoints",
     [](TSvZipItem& item, std::vector<uint8_t>&) { item.TakeCipherCheckpoints(); }, true, ""},
    {"fewer checkpoints than the data has",
     [](TSvZipItem& item, std::vector<uint8_t>&) {
       std::vector<TSvZipCipherKeys> keys = item.TakeCipherCheckpoints();
       keys.pop_back();
       item.SetCipherCheckpoints(keys);
     },
     true, ""},
};

TEST_F(ZipVerify, LargeEntryTamperedAfterCompression) {
  for (const TTamper& tamper : kTampers) {
    for (const uint32_t threads : {2u, 8u}) {
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, "pw");
      archive->SetThreads(threads);
      archive->InsertHelper = [&tamper](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
        if (item->FileName() != u"big.bin") {
          CompressFileItem(a, item, out);
          return;
        }
        TMemoryStream data;
        CompressFileItem(a, item, &data);
        std::vector<uint8_t> bytes = BytesOf(data);
        tamper.apply(*item, bytes);
        out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      };
      archive->AddFiles(u"*.*", 0);
      if (tamper.passes) {
        EXPECT_NO_THROW(archive->Save()) << tamper.what << threads;
        continue;
      }
      try {
        archive->Save();
        ADD_FAILURE() << tamper.what << threads << ": saved";
      } catch (const ESvZipVerifyFailed& e) {
        EXPECT_NE(std::string(e.what()).find("big.bin"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(tamper.fault), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(FZip)) << tamper.what;
    }
  }
}

// WinZip AES entries go through the same check: their code over the encrypted data, their salt
// and verifier against the keys they were written with, and their data inflated; a byte changed
// anywhere fails the save with the entry named, in a small entry of a batch and in a large one
// checked part by part, on one thread and several.
TEST_F(ZipVerify, AesEntriesAreCheckedAndTamperingFailsTheSave) {
  struct TAesTamper {
    const char* what;
    std::string entry;
    size_t (*at)(size_t size);  // the byte of the entry's output to change
    const char* fault;
  };
  const TAesTamper tampers[] = {
      {"nothing", "", nullptr, ""},
      {"a salt byte of a small entry", "s7.txt", [](size_t) { return size_t{3}; }, "salt"},
      {"a data byte of a small entry", "s7.txt", [](size_t n) { return n / 2; },
       "authentication code"},
      {"the code of a small entry", "s7.txt", [](size_t n) { return n - 1; },
       "authentication code"},
      {"a data byte of the large entry", "big.bin", [](size_t n) { return n / 3; },
       "authentication code"},
  };
  for (const TAesTamper& tamper : tampers) {
    for (const uint32_t threads : {1u, 4u}) {
      const std::string label = std::string(tamper.what) + ", " + std::to_string(threads);
      fs::remove(FZip);
      auto archive = CreateArchive(FZip, FSource, "pw");
      archive->SetEncryption(zeAes256);
      archive->SetThreads(threads);
      archive->InsertHelper = [&tamper](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
        if (!tamper.at || U16ToUtf8(item->FileName()) != tamper.entry) {
          CompressFileItem(a, item, out);
          return;
        }
        TMemoryStream data;
        CompressFileItem(a, item, &data);
        std::vector<uint8_t> bytes = BytesOf(data);
        bytes[tamper.at(bytes.size())] ^= 0x10;
        out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      };
      archive->AddFiles(u"*.*", 0);
      if (!tamper.at) {
        ASSERT_NO_THROW(archive->Save()) << label;
        archive.reset();
        if (const auto sevenZip = test_support::FindTool({"7zz", "7z"})) {
          const fs::path into = FDir.Path() / ("x" + std::to_string(threads));
          ASSERT_EQ(RunCommand("'" + *sevenZip + "' x -y -ppw -o'" + into.string() + "' '" +
                               FZip.string() + "' >/dev/null"),
                    0);
          for (const auto& [name, bytes] : FFiles) EXPECT_EQ(ReadFile((into / name).string()), bytes) << name;
        }
        continue;
      }
      try {
        archive->Save();
        ADD_FAILURE() << label << ": saved";
      } catch (const ESvZipVerifyFailed& e) {
        EXPECT_NE(std::string(e.what()).find(tamper.entry), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(tamper.fault), std::string::npos) << e.what();
      }
      EXPECT_FALSE(fs::exists(FZip)) << label;
    }
  }
}

// An encryption that cannot start (the secure random source fails, say) ends the save, naming
// the item, with either cipher, on one thread and several; the old archive stays as it was.
TEST_F(ZipVerify, AnEncryptionThatCannotStartEndsTheSaveNamingTheItem) {
  for (const TSvZipEncryption encryption : {zeTraditional, zeAes256}) {
    for (const uint32_t threads : {1u, 4u}) {
      const std::string label = std::to_string(encryption) + ", " + std::to_string(threads);
      {
        fs::remove(FZip);
        auto archive = CreateArchive(FZip, FSource, "pw");
        archive->AddFiles(u"s1.txt", 0);
        archive->Save();
      }
      const std::vector<uint8_t> old = ReadFile(FZip.string());
      auto archive = CreateArchive(FZip, FSource, "pw");
      archive->SetEncryption(encryption);
      archive->SetThreads(threads);
      archive->SetReplaceExisting(true);
      std::atomic<int> draws{0};  // drawn from on several threads at once
      archive->SetRandomSource([&draws](void* buffer, size_t count) {
        if (++draws > 5) throw ECryptoError("the secure random source failed: no entropy");
        std::memset(buffer, 0x5A, count);
      });
      archive->AddFiles(u"*.*", 0);
      try {
        archive->Save();
        ADD_FAILURE() << label << ": saved";
      } catch (const ECryptoError& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot encrypt \""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("no entropy"), std::string::npos) << e.what();
      }
      archive.reset();
      EXPECT_EQ(ReadFile(FZip.string()), old) << label;
      EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 2)
          << label << ": something was left beside the archive";
    }
  }
}

// Passes everything on to the item's output, and the parts of its data the item's compression
// tells of too, one of them told wrong: as if the encoder or the cipher had noted it wrong.
class TPartTamper : public TStream, public ISvZipPartSink {
 public:
  TPartTamper(TStream& out, void (*tamper)(TSvZipWrittenPart&)) : FOut(out), FTamper(tamper) {}
  int64_t Read(void* buffer, int64_t count) override { return FOut.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FOut.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FOut.Seek(offset, origin); }
  int64_t Size() override { return FOut.Size(); }
  void SetSize(int64_t size) override { FOut.SetSize(size); }
  void PartWritten(TSvZipWrittenPart part) override {
    auto* sink = dynamic_cast<ISvZipPartSink*>(&FOut);
    if (!sink) return;
    if (FTold++ == 2) FTamper(part);
    sink->PartWritten(std::move(part));
  }

 private:
  TStream& FOut;
  void (*FTamper)(TSvZipWrittenPart&);
  int FTold = 0;
};

struct TPartFault {
  const char* what;
  void (*tamper)(TSvZipWrittenPart&);
  const char* fault;  // part of the message
};

const TPartFault kPartFaults[] = {
    {"its keys after the part", [](TSvZipWrittenPart& p) { p.EndKeys.Key[2] ^= 1; },
     "decrypt as one stream"},
    {"a checkpoint inside it",
     [](TSvZipWrittenPart& p) {
       if (!p.Checkpoints.empty()) p.Checkpoints[p.Checkpoints.size() / 2].Key[0] ^= 4;
     },
     "decrypt as one stream"},
    {"its CRC-32", [](TSvZipWrittenPart& p) { p.Crc ^= 1; }, "CRC-32"},
    {"its size", [](TSvZipWrittenPart& p) { p.InputSize += 1; }, "size"},
    {"where it ends", [](TSvZipWrittenPart& p) { p.End -= 1; }, ""},
};

// Parts told wrong while a large entry is written fail the save once the entry is added as it
// was written; told wrong in a trial that is cut back (the data does not compress, so it is
// stored instead), they count for nothing, and on one thread nothing is told at all.
TEST_F(ZipVerify, WhatIsFoundWhileAnEntryIsWrittenCountsOnlyForWhatStays) {
  // Deflated to more than the writer holds in memory, and not deflated at all.
  std::vector<uint8_t> mixed = RandomBytes(6u << 20, 7);
  const std::vector<uint8_t> text = TextBytes(2u << 20, 7);
  mixed.insert(mixed.end(), text.begin(), text.end());
  Put("mixed.bin", mixed);
  Put("noise.bin", RandomBytes(5u << 20, 8));
  for (const TPartFault& told : kPartFaults) {
    for (const uint32_t threads : {1u, 2u, 8u}) {
      for (const std::string name : {"mixed.bin", "noise.bin"}) {
        const std::string label = std::string(told.what) + ", " + name + ", " +
                                  std::to_string(threads) + " threads";
        fs::remove(FZip);
        // Without a password the trial of data that does not compress is cut back (with the
        // traditional cipher it stays, deflated).
        const std::string password = name == "noise.bin" ? "" : "pw";
        auto archive = CreateArchive(FZip, FSource, password);
        archive->SetThreads(threads);
        archive->InsertHelper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
          if (item->FileName() != Utf8ToU16(name)) {
            CompressFileItem(a, item, out);
            return;
          }
          TPartTamper tamper(*out, told.tamper);
          CompressFileItem(a, item, &tamper);
        };
        archive->AddFiles(Utf8ToU16(name), 0);
        archive->AddFiles(u"s1*.txt", 0);
        if (name == "noise.bin" || threads == 1) {
          EXPECT_NO_THROW(archive->Save()) << label;
          archive.reset();
          std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
          std::string error;
          ASSERT_TRUE(PythonRead(FZip, password, members, error)) << error;
          continue;
        }
        try {
          archive->Save();
          ADD_FAILURE() << label << ": saved";
        } catch (const ESvZipVerifyFailed& e) {
          EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find(told.fault), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(FZip)) << label;
      }
    }
  }
}

// A large AES entry is checked part by part as it is written too: its header has its final
// size (with the AES sub-field) before its data leaves memory, so the data is never moved
// behind a header that grew, which used to copy it once more and leave it to one thread to
// check whole at the end. A part told wrong therefore fails the save.
TEST_F(ZipVerify, ALargeAesEntryStaysWhereItIsWrittenAndIsCheckedByParts) {
  std::vector<uint8_t> mixed = RandomBytes(6u << 20, 9);
  const std::vector<uint8_t> text = TextBytes(2u << 20, 9);
  mixed.insert(mixed.end(), text.begin(), text.end());
  Put("mixed.bin", mixed);
  for (const bool tampered : {false, true}) {
    fs::remove(FZip);
    auto archive = CreateArchive(FZip, FSource, "pw");
    archive->SetEncryption(zeAes256);
    archive->SetThreads(4);
    archive->InsertHelper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
      void (*told)(TSvZipWrittenPart&) = [](TSvZipWrittenPart&) {};
      if (tampered) told = [](TSvZipWrittenPart& p) { p.Crc ^= 1; };
      TPartTamper tamper(*out, told);
      CompressFileItem(a, item, &tamper);
    };
    archive->AddFiles(u"mixed.bin", 0);
    if (!tampered) {
      ASSERT_NO_THROW(archive->Save());
      continue;
    }
    try {
      archive->Save();
      ADD_FAILURE() << "saved";
    } catch (const ESvZipVerifyFailed& e) {
      EXPECT_NE(std::string(e.what()).find("mixed.bin"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("CRC-32"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(FZip));
  }
}

}  // namespace

// Thousands of tiny entries: batches are cut by their count too, so the check holds a few of
// them at a time. Every one is still checked: a byte changed in an entry of a later batch fails
// the save with its name, and the same archive untouched reads back whole.
TEST(ZipVerifyMany, TinyEntriesInSeveralBatches) {
  TempDir dir;
  const fs::path source = dir.Path() / "src";
  const fs::path zip = dir.Path() / "out.zip";
  constexpr int kFiles = 3000;
  fs::create_directories(source);
  for (int i = 0; i < kFiles; ++i)
    WriteFile(source / ("f" + std::to_string(i) + ".txt"),
              TextBytes(static_cast<size_t>(20 + i % 70), i));
  for (const std::string password : {"", "pw"}) {
    for (const uint32_t threads : {1u, 2u}) {
      for (const bool tampered : {false, true}) {
        fs::remove(zip);
        auto archive = CreateArchive(zip, source, password);
        archive->SetThreads(threads);
        archive->InsertHelper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
          if (!tampered || item->FileName() != u"f2900.txt") {
            CompressFileItem(a, item, out);
            return;
          }
          TMemoryStream data;
          CompressFileItem(a, item, &data);
          std::vector<uint8_t> bytes = BytesOf(data);
          // A byte of the Deflate data (the last one may be all padding after the final block).
          bytes[bytes.size() / 2] ^= 0x40;
          out->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        };
        archive->AddFiles(u"*.*", 0);
        const std::string label = password + "/" + std::to_string(threads);
        if (!tampered) {
          ASSERT_NO_THROW(archive->Save()) << label;
          archive.reset();
          std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
          std::string error;
          ASSERT_TRUE(PythonRead(zip, password, members, error)) << error;
          EXPECT_EQ(members.size(), static_cast<size_t>(kFiles)) << label;
          continue;
        }
        try {
          archive->Save();
          ADD_FAILURE() << label << ": saved";
        } catch (const ESvZipVerifyFailed& e) {
          EXPECT_NE(std::string(e.what()).find("f2900.txt"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(zip)) << label;
      }
    }
  }
}

#if defined(__linux__)
// A system that gives the save fewer threads than it asks for (a process limit): the check runs
// on as many as it gets, or at the end on the caller's thread, and the save still succeeds. Each
// save runs in a child process as an unprivileged user whose process limit admits no thread at
// all, one, two or three of them.
TEST(ZipVerifyThreads, RefusedThreadsAreDoneWithout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run the child as another user";
  TempDir dir;
  const fs::path source = dir.Path() / "src";
  const fs::path zip = dir.Path() / "out.zip";
  fs::create_directories(source);
  std::map<std::string, std::vector<uint8_t>> files;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    files[name] = TextBytes(static_cast<size_t>(30000 + 1000 * i), i);
    WriteFile(source / name, files[name]);
  }
  for (const fs::path& p : {dir.Path(), source}) fs::permissions(p, fs::perms::all);
  constexpr uid_t kNobody = 65534;
  for (const rlim_t tasks : {1, 2, 3, 4}) {
    fs::remove(zip);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const rlimit limit{tasks, tasks};
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0 || setrlimit(RLIMIT_NPROC, &limit) != 0)
        _exit(10);
      // A temporary folder inside one that only its owner may enter is out of the user's reach.
      if (access(source.c_str(), R_OK | W_OK | X_OK) != 0) _exit(77);
      auto archive = CreateArchive(zip, source, "pw");
      archive->SetThreads(8);  // seven workers, where the system allows them
      archive->AddFiles(u"*.*", 0);
      try {
        archive->Save();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        _exit(1);
      }
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << tasks << " tasks: ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
      GTEST_SKIP() << "the temporary folder is out of reach of user " << kNobody;
    ASSERT_EQ(WEXITSTATUS(status), 0) << tasks << " tasks";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    std::string error;
    ASSERT_TRUE(PythonRead(zip, "pw", members, error)) << error;
    ASSERT_EQ(members.size(), files.size());
    for (const auto& [name, bytes] : members) EXPECT_EQ(bytes, files[name]) << name;
  }
}
#endif
