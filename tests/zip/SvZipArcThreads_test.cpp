// Saves on several threads: the same archive, and the same events in the same order on the
// caller's thread, as one thread gives; for items that compress, that fail to read or change
// while a worker reads them, and for handlers that stop an item or the whole save at any of
// their reports. A stopped save stops its workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Exceptions.h"

using namespace zip_arc_test;

namespace {

using namespace std::chrono_literals;

// How a run's handlers stop it: at the `at`-th item progress report (counted from 1) by
// asking to abort or by throwing, or at the `at`-th save progress report.
struct TStop {
  enum TKind { kNone, kAbortItem, kThrowInItem, kAbortSave } kind = kNone;
  int at = 0;
};

std::string KindName(TStop::TKind kind) {
  static const char* const kNames[] = {"none", "abort item", "throw in item", "abort save"};
  return kNames[kind];
}

struct TRun {
  std::vector<std::string> events;  // every event, in order
  std::string ended;                // "saved", or what ended the save
  std::vector<uint8_t> archive;     // the file, when saved
  int itemReports = 0;
  int saveReports = 0;
};

// A source that misbehaves while it is read: it fails after its first 1000 bytes ("bad"), or
// cuts the file it reads to half its size after the first piece ("shrink": on every read;
// "shrink-once": only while the file still has its first size).
class TTroubledSource : public TStream {
 public:
  enum TTrouble { kFails, kShrinks, kShrinksOnce };
  TTroubledSource(TStream& file, fs::path path, TTrouble trouble, int64_t firstSize)
      : FFile(file), FPath(std::move(path)), FTrouble(trouble), FFirstSize(firstSize) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (FTrouble == kFails && FRead >= 1000) throw EReadError();
    const int64_t n = FFile.Read(buffer, std::min<int64_t>(count, FTrouble == kFails ? 1000 : 4096));
    FRead += std::max<int64_t>(n, 0);
    if (!FCut && FTrouble != kFails && n > 0) {
      FCut = true;
      const auto size = static_cast<int64_t>(fs::file_size(FPath));
      if (FTrouble == kShrinks || size == FFirstSize) fs::resize_file(FPath, size / 2);
    }
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FFile.Seek(offset, origin); }

 private:
  TStream& FFile;
  fs::path FPath;
  TTrouble FTrouble;
  int64_t FFirstSize;
  bool FCut = false;
  int64_t FRead = 0;
};

class ZipArchiveThreads : public ::testing::Test {
 protected:
  ZipArchiveThreads() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    // Small items of every kind (text, noise the best method stores, empty files) in three
    // folders, and one item over 1 MiB, which the writer compresses itself, among them.
    for (int i = 0; i < 36; ++i) {
      const std::string folder = i < 12 ? "" : i < 24 ? "d1/" : "d2/";
      const uint32_t seed = static_cast<uint32_t>(i + 1);
      std::vector<uint8_t> bytes;
      switch (i % 4) {
        case 0: bytes = TextBytes(static_cast<size_t>(200 + 3000 * i), seed); break;
        case 1: bytes = RandomBytes(static_cast<size_t>(100 + 700 * i), seed); break;
        case 2: bytes = i % 8 == 2 ? std::vector<uint8_t>{} : TextBytes(40000, seed); break;
        case 3: bytes = TextBytes(static_cast<size_t>(1000 + 20000 * (i % 5)), seed); break;
      }
      Put(folder + "f" + std::to_string(100 + i) + ".dat", bytes);
    }
    Put("d1/large.txt", TextBytes((1u << 20) + 70000, 99));
  }

  void Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    fs::create_directories((FSource / relative).parent_path());
    WriteFile(FSource / relative, bytes);
  }

  // One save of the whole tree on `threads` threads, logging every event the handlers see.
  TRun Save(uint32_t threads, const std::string& password,
            TSvZipSupportedMethod method = smBestMethod, TStop stop = {},
            const TSvZipInsertHelper& helper = CompressFileItem,
            const std::function<void()>& beforeSave = {}) {
    fs::remove(FZip);
    auto archive = CreateArchive(FZip, FSource, password);
    archive->SetThreads(threads);
    archive->SetCompressionMethodToUse(method);
    archive->InsertHelper = helper;
    for (const char16_t* mask : {u"*.*", u"d1\\*.*", u"d2\\*.*"}) archive->AddFiles(mask, 0);
    if (beforeSave) beforeSave();
    const std::thread::id caller = std::this_thread::get_id();
    TRun run;
    archive->OnArchiveItemProgress = [&](TObject*, TSvArchiveItem* item, uint8_t p, bool& abort) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      run.events.push_back("item " + U16ToUtf8(item->FileName()) + " " + std::to_string(p));
      if (++run.itemReports != stop.at) return;
      if (stop.kind == TStop::kAbortItem) abort = true;
      if (stop.kind == TStop::kThrowInItem) throw std::runtime_error("the handler failed");
    };
    archive->OnProcessItemFailure = [&](TObject*, TSvArchiveItem* item, TSvProcessType,
                                        TSvErrorClass c, int32_t code) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      run.events.push_back("failed " + U16ToUtf8(item->FileName()) + " " + std::to_string(c) +
                           " " + std::to_string(code));
    };
    archive->OnArchiveSaveProgress = [&](TObject*, uint8_t p, bool& abort) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      run.events.push_back("save " + std::to_string(p));
      if (++run.saveReports == stop.at && stop.kind == TStop::kAbortSave) abort = true;
    };
    try {
      archive->Save();
      run.ended = "saved";
    } catch (const ESvUserAbort&) {
      run.ended = "user abort";
    } catch (const std::exception& e) {
      run.ended = std::string("error: ") + e.what();
    }
    archive.reset();
    if (fs::exists(FZip)) run.archive = ReadFile(FZip);
    return run;
  }

  // What two saves of the same items must agree on: the events, the end, and the archive (to
  // the byte without a password; entry by entry with one, as the encryption headers are
  // random).
  static void ExpectAlike(const TRun& one, const TRun& many, bool encrypted) {
    EXPECT_EQ(many.ended, one.ended);
    EXPECT_EQ(many.events, one.events);
    ASSERT_EQ(many.archive.empty(), one.archive.empty());
    if (one.archive.empty()) return;
    if (!encrypted) {
      EXPECT_TRUE(many.archive == one.archive) << "the archives differ";
      return;
    }
    const TArchiveView a = ParseArchive(one.archive);
    const TArchiveView b = ParseArchive(many.archive);
    ExpectContiguous(b);
    ASSERT_EQ(b.entries.size(), a.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i) {
      SCOPED_TRACE(a.entries[i].name);
      EXPECT_EQ(b.entries[i].name, a.entries[i].name);
      EXPECT_EQ(b.entries[i].method, a.entries[i].method);
      EXPECT_EQ(b.entries[i].flag, a.entries[i].flag);
      EXPECT_EQ(b.entries[i].crc, a.entries[i].crc);
      EXPECT_EQ(b.entries[i].compressedSize, a.entries[i].compressedSize);
      EXPECT_EQ(b.entries[i].uncompressedSize, a.entries[i].uncompressedSize);
    }
  }

  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
};

TEST_F(ZipArchiveThreads, SameArchiveAndEventsOnAnyNumberOfThreads) {
  for (const std::string password : {"", "secret"}) {
    SCOPED_TRACE(password);
    const TRun one = Save(1, password);
    ASSERT_EQ(one.ended, "saved");
    ASSERT_GT(one.itemReports, 37);
    for (const uint32_t threads : {2u, 3u, 8u, 0u}) {
      SCOPED_TRACE(threads);
      ExpectAlike(one, Save(threads, password), !password.empty());
    }
    if (!HaveTool("python3")) continue;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    std::string error;
    ASSERT_TRUE(PythonRead(FZip, password, members, error)) << error;
    ASSERT_EQ(members.size(), 37u);
    for (const auto& [name, bytes] : members) EXPECT_EQ(bytes, ReadFile(FSource / name)) << name;
  }
}

// Wherever a handler stops an item (asks to abort, or throws) or the save, the save on four
// threads ends as the save on one does: the item dropped and reported, or the save ended, the
// same events up to there, the same archive or none.
TEST_F(ZipArchiveThreads, HandlerThatStopsAtAnyReportEndsTheSaveAlike) {
  for (const TSvZipSupportedMethod method : {smBestMethod, smStored}) {
    const TRun plain = Save(1, "pw", method);
    ASSERT_EQ(plain.ended, "saved");
    for (const TStop::TKind kind : {TStop::kAbortItem, TStop::kThrowInItem, TStop::kAbortSave}) {
      const int reports = kind == TStop::kAbortSave ? plain.saveReports : plain.itemReports;
      for (const int at : {1, 2, reports / 3, reports / 2, reports - 1, reports}) {
        SCOPED_TRACE("method " + std::to_string(method) + ", " + KindName(kind) + " at " +
                     std::to_string(at) + " of " + std::to_string(reports));
        const TStop stop{kind, at};
        ExpectAlike(Save(1, "pw", method, stop), Save(4, "pw", method, stop), true);
      }
    }
  }
}

// A source that fails while a worker reads it, one that shrinks on every read, one that
// shrinks once, and one that is gone by the time it is read: reported (the shrinking one as
// changed) or read once more, alike on any number of threads.
TEST_F(ZipArchiveThreads, SourcesThatFailOrChangeWhileReadEndAlike) {
  const TSvZipInsertHelper helper = [this](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
    const std::string name = U16ToUtf8(item->FileName());
    const bool fails = name.find("bad") != std::string::npos;
    const bool once = name.find("shrink-once") != std::string::npos;
    if (!fails && !once && name.find("shrink") == std::string::npos) {
      CompressFileItem(a, item, out);
      return;
    }
    TFileStream file(ExpandFileName(item->DiskFileName(), a->BaseDirectory()), fmOpenRead);
    TTroubledSource source(file, FSource / name,
                           fails  ? TTroubledSource::kFails
                           : once ? TTroubledSource::kShrinksOnce
                                  : TTroubledSource::kShrinks,
                           40000);
    CompressItemData(a, item, out, &source);
  };
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password);
    TRun runs[2];
    for (int k = 0; k < 2; ++k) {
      Put("d2/bad.txt", TextBytes(40000, 7));
      Put("shrink.txt", TextBytes(40000, 8));
      Put("d1/shrink-once.txt", TextBytes(40000, 9));
      Put("gone.txt", TextBytes(40000, 10));
      // gone.txt disappears between the search and the save.
      runs[k] = Save(k == 0 ? 1 : 4, password, smBestMethod, {}, helper,
                     [&] { fs::remove(FSource / "gone.txt"); });
    }
    ExpectAlike(runs[0], runs[1], !password.empty());
    const std::vector<std::string>& events = runs[1].events;
    const auto has = [&](const std::string& e) {
      return std::find(events.begin(), events.end(), e) != events.end();
    };
    const std::string openError = std::to_string(ecFileOpenError) + " 0";
    EXPECT_TRUE(has("failed d2/bad.txt " + openError));
    EXPECT_TRUE(has("failed shrink.txt " + std::to_string(ecArchiveError) + " " +
                    std::to_string(ESvFileChanged().ErrorCode())));
    EXPECT_TRUE(has("failed gone.txt " + openError));
    const TArchiveView v = ParseArchive(runs[1].archive);
    ASSERT_EQ(v.entries.size(), 38u) << "37 and the file read once more";
    const auto once = std::find_if(v.entries.begin(), v.entries.end(),
                                   [](const TEntryView& e) { return e.name == "d1/shrink-once.txt"; });
    ASSERT_NE(once, v.entries.end());
    EXPECT_EQ(once->uncompressedSize, 20000u) << "stored as read the second time";
  }
}

// A handler stops an item that a job compressed ahead, at the item's last report: the item is
// compressed only that once, and dropped and reported as on one thread, never stored.
TEST_F(ZipArchiveThreads, StopOfAnItemCompressedAheadDropsItWithoutCompressingItAgain) {
  const std::string target = "f106.dat";  // 40 000 bytes of text, compressed by a job
  std::map<std::string, int> calls;
  std::mutex callsLock;
  const TSvZipInsertHelper helper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
    {
      std::lock_guard<std::mutex> lock(callsLock);
      ++calls[U16ToUtf8(item->FileName())];
    }
    CompressFileItem(a, item, out);
  };
  const TRun plain = Save(1, "", smBestMethod, {}, helper);
  ASSERT_EQ(plain.ended, "saved");
  int last = 0;  // the target's last progress report, counted from 1 over all items
  for (int k = 0, reports = 0; k < static_cast<int>(plain.events.size()); ++k) {
    if (plain.events[k].rfind("item ", 0) != 0) continue;
    ++reports;
    if (plain.events[k].rfind("item " + target + " ", 0) == 0) last = reports;
  }
  ASSERT_GT(last, 0);
  const TStop stop{TStop::kAbortItem, last};
  const TRun one = Save(1, "", smBestMethod, stop, helper);
  ASSERT_NE(std::find(one.events.begin(), one.events.end(),
                      "failed " + target + " " + std::to_string(ecFileOpenError) + " 0"),
            one.events.end());
  calls.clear();
  const TRun many = Save(4, "", smBestMethod, stop, helper);
  EXPECT_EQ(calls[target], 1) << "compressed once, ahead";
  EXPECT_EQ(many.ended, one.ended);
  EXPECT_EQ(many.events, one.events);
  const TArchiveView v = ParseArchive(many.archive);
  for (const TEntryView& e : v.entries) EXPECT_NE(e.name, target) << "stored after its stop";
}

// A save that ends stops its workers: none is left compressing once Save has returned, an item
// in the middle of its compression ends at its next progress report, and items far behind the
// writer are never started.
TEST_F(ZipArchiveThreads, EndedSaveStopsEveryWorker) {
  for (int i = 0; i < 2000; ++i) Put("many/m" + std::to_string(i) + ".txt", TextBytes(2000, i));
  std::atomic<int> started{0};
  std::atomic<int> running{0};
  std::atomic<bool> endless{false};
  auto archive = CreateArchive(FZip, FSource, "pw");
  archive->SetThreads(4);
  archive->AddFiles(u"many\\*.*", 0);
  const std::u16string endlessItem = archive->GetItem(1)->FileName();
  archive->InsertHelper = [&](TSvZipArchive* a, TSvZipItem* item, TStream* out) {
    ++started;
    ++running;
    struct TDone {
      std::atomic<int>& n;
      ~TDone() { --n; }
    } done{running};
    if (item->FileName() == endlessItem) {
      // An item that would take forever: only the abort in its progress ends it.
      endless = true;
      const auto until = std::chrono::steady_clock::now() + 20s;
      for (int p = 0; std::chrono::steady_clock::now() < until; p = (p + 1) % 100) {
        a->DoDeflateProgress(p);
        std::this_thread::sleep_for(1ms);
      }
      return;
    }
    std::this_thread::sleep_for(2ms);
    CompressFileItem(a, item, out);
  };
  archive->OnArchiveSaveProgress = [&](TObject*, uint8_t, bool& abort) {
    while (!endless) std::this_thread::sleep_for(1ms);
    abort = true;  // after the first item
  };
  const auto before = std::chrono::steady_clock::now();
  EXPECT_THROW(archive->Save(), ESvUserAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  EXPECT_EQ(running, 0);
  const int afterSave = started;
  EXPECT_LT(afterSave, 1000) << "the jobs ran far ahead of the writer";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, afterSave) << "an item was started after the save ended";
  EXPECT_FALSE(fs::exists(FZip));
}

}  // namespace
