// Writing ZIP archives: the byte layout of new archives with and without a password, items
// that fail while saving, progress, stored names, items of existing archives (written by other
// archivers) copied unchanged, deleted and moved, executables with an appended archive, the
// Zip64 tail, and saves that end in an error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <tuple>

#include "SvZipArcTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Crc32.h"
#include "zip/SvZipFmt.h"

using namespace zip_arc_test;

namespace {

// The shared fixture gives each test its own temporary folder with a source folder "src" and a
// path for "out.zip" beside it. The archive path is set here, but no file exists there until a
// test writes one.
class ZipArchiveWrite : public ::testing::Test {
 protected:
  ZipArchiveWrite() : FSource(FDir.Path() / "src"), FZip(FDir.Path() / "out.zip") {
    fs::create_directories(FSource);
  }

  // A file under the source folder; returns its contents.
  std::vector<uint8_t> Put(const std::string& relative, std::vector<uint8_t> bytes) {
    // The relative name may contain folders, such as "sub/c.txt". Its parents are created first,
    // because writing a file does not create them.
    const fs::path p = FSource / relative;
    fs::create_directories(p.parent_path());
    WriteFile(p, bytes);
    return bytes;
  }

  std::vector<uint8_t> ZipBytes() const { return ReadFile(FZip); }

  // Python's reading of the archive, as name -> contents.
  std::map<std::string, std::vector<uint8_t>> PythonMembers(const std::string& password = "") {
    // The pairs are turned into a map, so item order is lost and two items of the same name would
    // collapse into one. Tests that care about order or count check these on the parsed records
    // instead.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    std::string error;
    // EXPECT rather than ASSERT, since ASSERT returns without a value and so cannot be used in a
    // function that returns one. After a failed read the caller still gets whatever members were
    // collected.
    EXPECT_TRUE(PythonRead(FZip, password, members, error)) << error;
    return {members.begin(), members.end()};
  }

  // FDir must stay declared before the two paths: members are initialized in declaration order,
  // and both paths are built from FDir.Path().
  TempDir FDir;
  fs::path FSource;
  fs::path FZip;
};

// True only if all the given bits are set, not just one of them.
bool Has(uint16_t flag, uint16_t bits) { return (flag & bits) == bits; }

}  // namespace

// ---- New archives ----------------------------------------------------------------------------

TEST_F(ZipArchiveWrite, NoItemsWriteNothing) {
  auto archive = CreateArchive(FZip, FSource);
  archive->Save();
  archive->Save();  // an archive without items is saved every time, and writes nothing
  // Destroyed before the checks, so that a file written while closing would be noticed as well.
  archive.reset();
  EXPECT_FALSE(fs::exists(FZip));
  // The one entry is the "src" folder from the fixture. A temporary file left behind by either
  // save would make it two.
  EXPECT_EQ(FDir.EntryCount(), 1u);
}

// The parameter tells whether the archive gets a password. The same layout checks run both ways,
// with only the encryption flag, the data size and the raw data comparison depending on it.
class ZipArchiveWriteLayout : public ZipArchiveWrite, public ::testing::WithParamInterface<bool> {};

// Local header, (encryption header and) data, no descriptor, in item order; then the central
// headers, then a 22-byte end record: checked record by record, then by the independent
// readers.
TEST_P(ZipArchiveWriteLayout, ThreeSmallFiles) {
  const bool encrypted = GetParam();
  const std::string password = encrypted ? "pa55-w0rd" : "";
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"a.txt", Put("a.txt", TextBytes(700, 1))},
      // Deflate would enlarge it: stored, unless the traditional cipher must not see its bytes.
      {"b.bin", Put("b.bin", RandomBytes(300, 2))},
      {"sub/c.txt", Put("sub/c.txt", TextBytes(5000, 3))}};
  auto archive = CreateArchive(FZip, FSource, password);
  for (const char16_t* mask : {u"a.txt", u"b.bin", u"sub\\c.txt"}) archive->AddFiles(mask, 0);
  archive->Save();
  ASSERT_EQ(archive->Count(), 3);
  archive.reset();

  const std::vector<uint8_t> bytes = ZipBytes();
  const TArchiveView v = ParseArchive(bytes);
  ASSERT_EQ(v.entries.size(), 3u);
  EXPECT_EQ(v.entries[0].name, "a.txt");
  EXPECT_EQ(v.entries[1].name, "b.bin");
  EXPECT_EQ(v.entries[2].name, "sub/c.txt");
  EXPECT_EQ(v.entries[0].method, kMethodDeflated);
  EXPECT_EQ(v.entries[1].method, encrypted ? kMethodDeflated : kMethodStored);
  ExpectContiguous(v);
  EXPECT_EQ(v.directoryOffset + v.directorySize, v.endRecord) << "the end record follows";
  EXPECT_EQ(v.endRecord + 22, bytes.size());
  EXPECT_FALSE(v.zip64);
  EXPECT_EQ(v.endDisk, 0);
  EXPECT_EQ(v.endStartDisk, 0);
  EXPECT_EQ(v.endEntriesOnDisk, 3);
  EXPECT_EQ(v.endTotalEntries, 3);
  for (const TEntryView& e : v.entries) {
    SCOPED_TRACE(e.name);
    const std::vector<uint8_t>& data = files.at(e.name);
    EXPECT_EQ(e.crc, UpdateCrc32Register(0xFFFFFFFF, data.data(), data.size()) ^ 0xFFFFFFFF);
    EXPECT_EQ(e.uncompressedSize, data.size());
    EXPECT_EQ(Has(e.flag, kFlagEncrypted), encrypted);
    EXPECT_EQ(e.flag & kFlagDataDescriptor, 0);
    EXPECT_FALSE(e.hasDescriptor);
    if (encrypted) {
      if (e.method == kMethodStored) {
        EXPECT_EQ(e.compressedSize, data.size() + 12);
      }
    } else if (e.method == kMethodStored) {
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + e.dataOffset, bytes.begin() + e.end), data);
    }
  }

  if (HaveTool("python3")) {
    EXPECT_EQ(PythonMembers(password), files);
  }
  const std::string zip = "'" + FZip.string() + "'";
  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(RunCommand("unzip -t -P '" + password + "' " + zip + " 2>&1", &out), 0) << out;
    if (encrypted) {
      EXPECT_NE(RunCommand("unzip -t -P wrong " + zip + " >/dev/null 2>&1"), 0);
    }
  }
  const std::string sevenZip = SevenZip();
  if (!sevenZip.empty()) {
    EXPECT_EQ(RunCommand(sevenZip + " t -p'" + password + "' " + zip + " 2>&1", &out), 0) << out;
  }
  if (!HaveTool("python3") || !HaveTool("unzip") || sevenZip.empty())
    std::fprintf(stderr, "note: python3, unzip or 7-Zip missing; those checks were skipped\n");
}

// The generator turns the bool into a readable suffix, so the two runs end in "/None" and "/Set"
// instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Password, ZipArchiveWriteLayout, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Set" : "None"; });

TEST_F(ZipArchiveWrite, FilesThatCannotBeOpenedAreLeftOutAndReportedOnceEach) {
  Put("a.txt", TextBytes(100, 1));
  Put("b.txt", TextBytes(100, 2));
  const std::vector<uint8_t> c = Put("c.txt", TextBytes(100, 3));
  auto archive = CreateArchive(FZip, FSource, "pw");
  // All three files still exist at this point, so adding them succeeds. The failures can only
  // arise during Save, when the sources are opened.
  for (const char16_t* mask : {u"a.txt", u"b.txt", u"c.txt"}) archive->AddFiles(mask, 0);
  // One record per call of the failure handler. The order of the records is checked as well as
  // their number.
  struct TFailure {
    std::u16string name;
    TSvProcessType type;
    TSvErrorClass errorClass;
    int32_t code;
  };
  std::vector<TFailure> failures;
  archive->OnProcessItemFailure = [&](TObject*, TSvArchiveItem* item, TSvProcessType type,
                                      TSvErrorClass errorClass, int32_t code) {
    // The name is copied out of the item during the call. Failed items leave the list during this
    // save, so their pointers must not be kept for the checks afterwards.
    failures.push_back({item->FileName(), type, errorClass, code});
  };
  // One source vanishes, another turns into a socket, which no one can open as a file (not even
  // root, who could read a file without permissions).
  fs::remove(FSource / "a.txt");
  // The regular file has to go first: bind creates the socket's own entry and fails if the path
  // already exists.
  fs::remove(FSource / "b.txt");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a small fixed array. snprintf keeps the write inside it and terminates it, but
  // would cut a longer path, so the temporary folder's path has to stay short for the socket to
  // land on b.txt.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (FSource / "b.txt").c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  archive->Save();
  ::close(sock);
  // The two failed items are dropped from the list by a save that otherwise succeeds; only c.txt
  // remains.
  EXPECT_EQ(archive->Count(), 1);
  archive.reset();

  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].name, u"a.txt");
  EXPECT_EQ(failures[1].name, u"b.txt");
  for (const TFailure& f : failures) {
    EXPECT_EQ(f.type, ptAdd);
    EXPECT_EQ(f.errorClass, ecFileOpenError);
    EXPECT_EQ(f.code, 0);
  }
  const TArchiveView v = ParseArchive(ZipBytes());
  // The count in the end record must leave out the failed items too, not just the central headers.
  EXPECT_EQ(v.endTotalEntries, 1);
  ASSERT_EQ(v.entries.size(), 1u);
  EXPECT_EQ(v.entries[0].name, "c.txt");
  if (HaveTool("python3")) {
    // c.txt comes after two failed items and must still decrypt correctly, so their failure may
    // not disturb the data of the item that follows.
    EXPECT_EQ(PythonMembers("pw"), (std::map<std::string, std::vector<uint8_t>>{{"c.txt", c}}));
  }
}

TEST_F(ZipArchiveWrite, ProgressRunsToNinetyOverTheItemsThenCompletes) {
  auto archive = CreateArchive(FZip, FSource);
  for (int i = 0; i < 4; ++i) {
    Put("f" + std::to_string(i), TextBytes(50, i));
    archive->AddFiles(u"f" + Utf8ToU16(std::to_string(i)), 0);
  }
  std::vector<std::string> events;
  archive->OnArchiveSaveProgress = [&](TObject*, uint8_t p, bool&) {
    events.push_back("save " + std::to_string(p));
  };
  archive->OnArchiveProgress = [&](TObject*, uint8_t p, bool&) {
    events.push_back("archive " + std::to_string(p));
  };
  archive->Save();
  // The items share the range up to 90 in equal steps, rounded down: 90 * 1 / 4 = 22.5 gives 22,
  // then 45, 67.5 gives 67, and 90. The final 100 comes once the archive is complete. At each step
  // the save event precedes the archive event with the same value.
  const std::vector<std::string> expected = {"save 22",  "archive 22", "save 45", "archive 45",
                                             "save 67",  "archive 67", "save 90", "archive 90",
                                             "save 100", "archive 100"};
  EXPECT_EQ(events, expected);
}

// An archive over a caller's stream: AddFromStream saves at once through the stream helper;
// a memory stream is loaded with the new archive, any other stream truncated and rewritten, so
// nothing of what it held before remains.
TEST_F(ZipArchiveWrite, ArchiveOverACallersStream) {
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory ? "memory stream" : "file stream");
    std::unique_ptr<TStream> target;
    if (memory) {
      target = std::make_unique<TMemoryStream>();
    } else {
      target = std::make_unique<TFileStream>(EnginePath(FZip), fmCreate);
    }
    // Far more than the new archive needs for 5000 bytes of text, so if the target were not cut to
    // its new length, the old bytes would remain behind the end record.
    const std::vector<uint8_t> before(100000, 'J');
    target->WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
    TSvZipArchive archive(target.get(), u"stream.zip");
    archive.InsertFromStreamHelper = CompressStreamItem;
    archive.SetPassword("pw");
    const std::vector<uint8_t> data = TextBytes(5000, 1);
    TMemoryStream input;
    input.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    // Writing left the position at the end, where a read from the current position would find
    // nothing.
    input.SetPosition(0);
    archive.AddFromStream(u"from stream.txt", &input);
    ASSERT_EQ(archive.Count(), 1);
    // No Save call was made here: the item is already written when AddFromStream returns, so no
    // action is pending.
    EXPECT_EQ(archive.Items(0)->Action(), aaNone);

    std::vector<uint8_t> bytes(static_cast<size_t>(target->Size()));
    target->SetPosition(0);
    target->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    const TArchiveView v = ParseArchive(bytes);
    ASSERT_EQ(v.entries.size(), 1u);
    EXPECT_EQ(v.entries[0].name, "from stream.txt");
    // An end record without a comment is 22 bytes long and must close the stream exactly. A
    // leftover tail would make the stream longer than this.
    EXPECT_EQ(v.endRecord + 22, bytes.size()) << "nothing of the old contents is left";

    // A second archive object reads the directory back from the same stream, so these checks rest
    // on the written bytes and not on the first object's list.
    TSvZipArchive reader(target.get(), u"stream.zip");
    reader.Load();
    ASSERT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Items(0)->UncompressedSize(), 5000);
    // Only the file stream has put an archive at FZip for Python to open.
    if (!memory && HaveTool("python3")) {
      target.reset();
      EXPECT_EQ(PythonMembers("pw"),
                (std::map<std::string, std::vector<uint8_t>>{{"from stream.txt", data}}));
    }
  }
}

// ---- Stored names ----------------------------------------------------------------------------

TEST(ZipArchiveStoredNames, DiskPathsBecomeZipNames) {
  struct TCase {
    const char16_t* path;
    TSvStoreOptions options;
    const char16_t* stored;
  };
  // Even with no options, the drive or the server and share are removed, a leading backslash goes
  // and the other backslashes become slashes. Leading ".." parts go only with soRemoveDots, and
  // folders only with soStripPath. A trailing separator is kept, since in ZIP it marks a folder.
  const TCase cases[] = {
      {u"C:\\data\\a.txt", {}, u"data/a.txt"},
      {u"\\\\server\\share\\dir\\b.txt", {}, u"dir/b.txt"},
      {u"..\\..\\c.txt", {soRemoveDots}, u"c.txt"},
      {u"..\\..\\c.txt", {}, u"../../c.txt"},
      {u"\\top\\d.txt", {}, u"top/d.txt"},
      {u"資料\\報告.txt", {soRemoveDots}, u"資料/報告.txt"},
      {u"C:\\data\\deep\\e.txt", {soStripPath}, u"e.txt"},
      {u"mixed/slash\\f.txt", {}, u"mixed/slash/f.txt"},
      {u"folder\\", {}, u"folder/"},
  };
  for (const TCase& c : cases) {
    // Only the name conversion is exercised, so an empty memory stream is enough; nothing is
    // loaded or saved.
    TMemoryStream stream;
    TSvZipArchive archive(&stream, u"names.zip");
    archive.SetStoreOptions(c.options);
    EXPECT_EQ(archive.MakeStoredName(c.path), c.stored) << U16ToUtf8(c.path);
    // None of the option sets above contains soStripDrive, yet it must be present after
    // SetStoreOptions has replaced the options.
    EXPECT_TRUE(archive.StoreOptions().Contains(soStripDrive)) << "strip-drive is kept for good";
  }
}

// ---- Existing archives -----------------------------------------------------------------------

namespace {

// Describes one foreign archiver: the test is skipped if its tool is missing, its command builds
// the archive, and the password is used both for the update and for reading the result.
struct TPeerArchive {
  const char* name;
  const char* tool;
  // Writes "peer.zip" in the current folder from keep.txt, move.bin and gone.txt.
  const char* command;
  const char* password;
};

// Found by GoogleTest through the argument's namespace. Without it, a parameter would be printed
// as raw bytes, which here are just pointer values.
void PrintTo(const TPeerArchive& peer, std::ostream* os) { *os << peer.name; }

class ZipArchiveUpdate : public ZipArchiveWrite,
                         public ::testing::WithParamInterface<TPeerArchive> {};

}  // namespace

// Items of an archive written by another archiver keep their data byte for byte (never
// recompressed or re-encrypted), get exactly one descriptor when their flag announces one,
// moved items take their new name, deleted ones disappear, and new items join them.
TEST_P(ZipArchiveUpdate, PeerItemsAreCopiedUnchanged) {
  const TPeerArchive& peer = GetParam();
  if (!HaveTool(peer.tool) || !HaveTool("python3"))
    GTEST_SKIP() << peer.tool << " or python3 not available";
  // Keyed by the names after the update: the contents written as "move.bin" are expected under
  // "renamed.bin". "gone.txt" is written separately and left out, since it must not survive.
  std::map<std::string, std::vector<uint8_t>> expected = {
      {"keep.txt", Put("keep.txt", TextBytes(20000, 4))},
      {"renamed.bin", Put("move.bin", RandomBytes(3000, 5))},
      {"new.txt", Put("new.txt", TextBytes(900, 6))}};
  Put("gone.txt", TextBytes(400, 7));
  std::string out;
  // The command runs inside the source folder so that the archive holds bare names, which the
  // lookups below rely on.
  ASSERT_EQ(RunCommand("cd '" + FSource.string() + "' && " + peer.command + " 2>&1", &out), 0)
      << out;
  fs::rename(FSource / "peer.zip", FZip);
  // The untouched bytes are kept because the save replaces the file, and the copied data is
  // compared with them later.
  const std::vector<uint8_t> before = ReadFile(FZip);
  const TArchiveView old = ParseArchive(before, false);

  auto archive = OpenArchive(FZip, FSource);
  archive->SetPassword(peer.password);
  ASSERT_EQ(archive->Count(), 3);
  archive->Move(archive->Items(archive->FindFile(u"move.bin")), u"renamed.bin");
  archive->DeleteFiles(u"gone.txt");
  archive->AddFiles(u"new.txt", 0);
  archive->Save();
  // Three items, less the deleted one, plus the new one.
  EXPECT_EQ(archive->Count(), 3);
  for (int i = 0; i < archive->Count(); ++i) EXPECT_EQ(archive->Items(i)->Action(), aaNone);
  archive.reset();

  const std::vector<uint8_t> after = ZipBytes();
  const TArchiveView v = ParseArchive(after);
  ASSERT_EQ(v.entries.size(), 3u);
  ExpectContiguous(v);
  for (const TEntryView& e : v.entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.hasDescriptor, (e.flag & kFlagDataDescriptor) != 0);
    // A moved item is compared with its entry under the old name. "new.txt" matches no old entry,
    // so the loop below checks nothing for it; its contents are covered by the Python comparison.
    const std::string oldName = e.name == "renamed.bin" ? "move.bin" : e.name;
    for (const TEntryView& o : old.entries) {
      if (o.name != oldName) continue;
      EXPECT_EQ(e.flag, o.flag);
      EXPECT_EQ(e.method, o.method);
      EXPECT_EQ(e.crc, o.crc);
      EXPECT_EQ(e.compressedSize, o.compressedSize);
      // The local header may change length with a new name, so the two offsets can differ; only
      // the data has to match. For encrypted items this includes the encryption header, which
      // would change if the item were encrypted again.
      EXPECT_TRUE(std::equal(after.begin() + e.dataOffset,
                             after.begin() + e.dataOffset + e.compressedSize,
                             before.begin() + o.dataOffset))
          << "the stored data is copied unchanged";
    }
  }
  // Comparing the whole map also proves that "gone.txt" and the name "move.bin" no longer appear.
  EXPECT_EQ(PythonMembers(peer.password), expected);
  if (HaveTool("unzip")) {
    EXPECT_EQ(
        RunCommand("unzip -t -P '" + std::string(peer.password) + "' '" + FZip.string() + "' 2>&1",
                   &out),
        0)
        << out;
  }
  const std::string sevenZip = SevenZip();
  if (!sevenZip.empty()) {
    EXPECT_EQ(
        RunCommand(sevenZip + " t -p'" + peer.password + "' '" + FZip.string() + "' 2>&1", &out), 0)
        << out;
  }
}

// Python writing to a pipe puts a data descriptor after every item (deflated and stored);
// Info-ZIP encrypts.
INSTANTIATE_TEST_SUITE_P(
    Peers, ZipArchiveUpdate,
    ::testing::Values(
        TPeerArchive{
            "PythonStreamed", "python3",
            "python3 -c \"import zipfile,sys\n"
            "with zipfile.ZipFile(sys.stdout.buffer,'w') as z:\n"
            "  z.write('keep.txt',compress_type=zipfile.ZIP_DEFLATED)\n"
            "  z.write('move.bin',compress_type=zipfile.ZIP_STORED)\n"
            "  z.write('gone.txt',compress_type=zipfile.ZIP_DEFLATED)\n\" | cat > peer.zip",
            ""},
        TPeerArchive{"InfoZipEncrypted", "zip",
                     "zip -q -P 'peer secret' peer.zip keep.txt move.bin gone.txt", "peer secret"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipArchiveWrite, OwnEncryptedItemsSurviveAnUpdate) {
  // Stored (incompressible) and empty items are encrypted too; copying them into the next
  // version of the archive keeps them exactly as they were, without a descriptor.
  const std::map<std::string, std::vector<uint8_t>> expected = {
      {"noise.bin", Put("noise.bin", RandomBytes(4000, 8))},
      {"empty", Put("empty", {})},
      {"text.txt", Put("text.txt", TextBytes(3000, 9))},
      {"later.txt", Put("later.txt", TextBytes(100, 10))}};
  auto archive = CreateArchive(FZip, FSource, "same");
  for (const char16_t* mask : {u"noise.bin", u"empty", u"text.txt"}) archive->AddFiles(mask, 0);
  archive->Save();
  // On this second save, the first three are existing items to be copied and only "later.txt" is
  // compressed from disk.
  archive->AddFiles(u"later.txt", 0);
  archive->Save();
  archive.reset();
  const TArchiveView v = ParseArchive(ZipBytes());
  ASSERT_EQ(v.entries.size(), 4u);
  ExpectContiguous(v);
  for (const TEntryView& e : v.entries) EXPECT_FALSE(e.hasDescriptor) << e.name;
  if (HaveTool("python3")) {
    EXPECT_EQ(PythonMembers("same"), expected);
  }
  std::string out;
  if (HaveTool("unzip")) {
    EXPECT_EQ(RunCommand("unzip -t -P same '" + FZip.string() + "' 2>&1", &out), 0) << out;
  }
  const std::string sevenZip = SevenZip();
  if (!sevenZip.empty()) {
    EXPECT_EQ(RunCommand(sevenZip + " t -psame '" + FZip.string() + "' 2>&1", &out), 0) << out;
  }
}

// An executable with an appended archive (from Python, with offsets from the file's start);
// one whose archive is still empty has no item to tell where the stub ends: its directory does.
TEST_F(ZipArchiveWrite, ExecutableInFrontIsKeptWhenTheArchiveIsUpdated) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  const std::vector<uint8_t> first = Put("first.txt", TextBytes(2000, 12));
  const std::vector<uint8_t> second = Put("second.txt", TextBytes(3000, 13));
  for (bool emptyArchive : {false, true}) {
    SCOPED_TRACE(emptyArchive ? "empty archive appended" : "one item appended");
    // Random bytes stand for the program code; the "MZ" at the front is the signature that makes
    // the file an executable.
    std::vector<uint8_t> stub = RandomBytes(40960, 11);
    stub[0] = 'M';
    stub[1] = 'Z';
    WriteFile(FZip, stub);
    std::string out;
    // Mode 'a' on a file that is not yet a ZIP archive appends a new one after the existing bytes.
    // The third argument decides whether an item is written; with "0" the appended archive has
    // only an end record.
    ASSERT_EQ(RunCommand("python3 -c \"import zipfile,sys\n"
                         "with zipfile.ZipFile(sys.argv[1],'a') as z:\n"
                         "  if sys.argv[3]=='1': z.write(sys.argv[2],'first.txt')\n\" '" +
                             FZip.string() + "' '" + (FSource / "first.txt").string() + "' " +
                             (emptyArchive ? "0" : "1") + " 2>&1",
                         &out),
              0)
        << out;

    auto archive = OpenArchive(FZip, FSource);
    EXPECT_TRUE(archive->IsExecutable());
    // Without an item the stub size is not known after opening, which 0xFFFFFFFF expresses. With
    // one item it is the 40960 bytes in front.
    EXPECT_EQ(archive->StubSize(), emptyArchive ? 0xFFFFFFFFu : 40960u);
    archive->AddFiles(u"second.txt", 0);
    archive->Save();
    archive.reset();

    const std::vector<uint8_t> bytes = ZipBytes();
    ASSERT_GE(bytes.size(), stub.size());
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bytes.begin())) << "the stub is unchanged";
    const TArchiveView v = ParseArchive(bytes);
    // The records must begin right after the stub, with no gap and no overlap, in the empty case
    // as well.
    ExpectContiguous(v, stub.size());
    std::map<std::string, std::vector<uint8_t>> expected = {{"second.txt", second}};
    if (!emptyArchive) expected["first.txt"] = first;
    EXPECT_EQ(PythonMembers(), expected);
    if (HaveTool("unzip")) {
      EXPECT_EQ(RunCommand("unzip -t '" + FZip.string() + "' 2>&1", &out), 0) << out;
    }
    archive = OpenArchive(FZip, FSource, fmOpenRead);
    // Both archives now have at least one item, so the stub size is found in either case. In the
    // empty case, a save that had misjudged the stub's end would show here.
    EXPECT_EQ(archive->StubSize(), 40960u);
  }
}

// Info-ZIP's split archive: the .zip file is the last disk and holds the whole directory, so it
// can be listed; a spanned set is never rewritten.
TEST_F(ZipArchiveWrite, LastDiskOfASplitArchiveIsListedButNotRewritten) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip not available";
  // Random data does not compress, so 150000 bytes need three disks of 65536 bytes, and the item
  // starts on a disk other than the last.
  Put("big.bin", RandomBytes(150000, 1));
  Put("small.txt", TextBytes(600, 2));
  std::string out;
  ASSERT_EQ(
      RunCommand("cd '" + FSource.string() + "' && zip -q -s 64k split.zip big.bin small.txt 2>&1",
                 &out),
      0)
      << out;
  const fs::path last = FSource / "split.zip";
  const std::vector<uint8_t> before = ReadFile(last);
  auto archive = OpenArchive(last, FSource);
  EXPECT_TRUE(archive->Spanned());
  ASSERT_EQ(archive->Count(), 2);
  EXPECT_EQ(archive->Items(0)->FileName(), u"big.bin");
  EXPECT_EQ(archive->Items(0)->UncompressedSize(), 150000);
  EXPECT_EQ(archive->Items(1)->FileName(), u"small.txt");

  archive->AddFiles(u"small.txt", 0);  // a duplicate: reported, not added
  archive->Move(archive->Items(1), u"renamed.txt");
  EXPECT_TRUE(archive->IsDirty());
  EXPECT_THROW(archive->Save(), ESvZipSpanOverwrite);
  // A refused rewrite discards the pending changes. An aborted save, tested below, keeps them so
  // that it can be repeated.
  EXPECT_FALSE(archive->IsDirty());
  for (int i = 0; i < archive->Count(); ++i) EXPECT_EQ(archive->Items(i)->Action(), aaNone);
  EXPECT_EQ(ReadFile(last), before);
}

// ---- Saves that end in an error --------------------------------------------------------------

// The target keeps its previous contents, and the list still describes them: items keep their
// pending actions and the old items their offsets, so the next save copies the right bytes.
TEST_F(ZipArchiveWrite, AbortedSaveLeavesTargetAndItemsAsTheyWere) {
  const std::vector<uint8_t> b = Put("b.txt", TextBytes(3000, 2));
  const std::vector<uint8_t> c = Put("c.txt", TextBytes(4000, 3));
  const std::vector<uint8_t> d = Put("d.txt", TextBytes(5000, 4));
  Put("a.txt", TextBytes(2000, 1));
  auto archive = CreateArchive(FZip, FSource, "pw");
  for (const char16_t* mask : {u"a.txt", u"b.txt", u"c.txt"}) archive->AddFiles(mask, 0);
  archive->Save();
  const std::vector<uint8_t> saved = ZipBytes();
  // b.txt lies behind a.txt in the first archive. Once a.txt is deleted, the new archive would
  // place it lower, so an offset changed too early can be told apart.
  const int64_t offsetOfB = archive->Items(1)->RelativeOffset();

  archive->DeleteFiles(u"a.txt");  // b and c would move to lower offsets
  archive->AddFiles(u"d.txt", 0);
  fs::remove(FSource / "d.txt");  // and d fails: dropped from the save that is aborted
  // The handler sets the flag on every call and lets the steps up to 67 pass, so the abort comes
  // late, when work on the new archive is well under way.
  archive->OnArchiveSaveProgress = [](TObject*, uint8_t p, bool& abort) { abort = p > 67; };
  EXPECT_THROW(archive->Save(), ESvUserAbort);
  EXPECT_EQ(ZipBytes(), saved);
  EXPECT_TRUE(archive->IsDirty());
  // Nothing has left the list: the item to be deleted and the one whose source could not be opened
  // are both still there.
  ASSERT_EQ(archive->Count(), 4);
  EXPECT_EQ(archive->Items(0)->Action(), aaDelete);
  EXPECT_EQ(archive->Items(1)->Action(), aaNone);
  EXPECT_EQ(archive->Items(2)->Action(), aaNone);
  EXPECT_EQ(archive->Items(3)->Action(), aaAdd);
  EXPECT_EQ(archive->Items(1)->RelativeOffset(), offsetOfB);
  // Data prepared for the new local header must not stay with the item either, as the old archive
  // is still the valid one.
  EXPECT_EQ(archive->Items(1)->LFHExtraField().Buffer().size(), 0u);

  // With its source back, d.txt can be added by the repeated save, which needs no new AddFiles
  // call because the action is still pending.
  WriteFile(FSource / "d.txt", d);
  // The handler must go, or it would abort this save at the same point.
  archive->OnArchiveSaveProgress = nullptr;
  archive->Save();
  archive.reset();
  if (HaveTool("python3")) {
    // Correct contents for b.txt and c.txt show that they were copied from their true old offsets,
    // and the missing a.txt shows that the pending delete was carried out.
    EXPECT_EQ(PythonMembers("pw"), (std::map<std::string, std::vector<uint8_t>>{
                                       {"b.txt", b}, {"c.txt", c}, {"d.txt", d}}));
  }
}

TEST_F(ZipArchiveWrite, DamagedOldItemEndsTheSaveWithTheTargetUntouched) {
  Put("a.txt", TextBytes(2000, 1));
  Put("b.txt", TextBytes(2000, 2));
  auto archive = CreateArchive(FZip, FSource);
  for (const char16_t* mask : {u"a.txt", u"b.txt"}) archive->AddFiles(mask, 0);
  archive->Save();
  archive.reset();
  std::vector<uint8_t> damaged = ZipBytes();
  const TArchiveView v = ParseArchive(damaged);
  // Only the local header is damaged. The central directory still lists both items, so the archive
  // opens normally and the fault comes to light when the save copies b.txt.
  damaged[v.entries[1].localOffset] = 'X';  // b's local header signature
  WriteFile(FZip, damaged);

  Put("c.txt", TextBytes(100, 3));
  archive = OpenArchive(FZip, FSource);
  archive->AddFiles(u"c.txt", 0);
  EXPECT_THROW(archive->Save(), ESvZipInvalid);
  // By then a.txt precedes the damaged item in the list, but no part of the new archive may have
  // reached the target.
  EXPECT_EQ(ZipBytes(), damaged);
  // c.txt follows the two old items at index 2 and is still waiting to be added.
  EXPECT_EQ(archive->Items(2)->Action(), aaAdd);
}

// ---- Zip64 tail ------------------------------------------------------------------------------

class ZipArchiveEntryCount : public ZipArchiveWrite, public ::testing::WithParamInterface<int> {};

// 65 535 entries already need the Zip64 end record and locator; the reader takes the count
// from there.
TEST_P(ZipArchiveEntryCount, Zip64TailFromTheEscapeValueOn) {
  const int n = GetParam();
  // The end record counts entries in 16 bits, and 0xFFFF there means "see the Zip64 record". So
  // 65534 is the largest count it can hold itself, and 65535 already needs the Zip64 tail.
  const bool zip64 = n >= 0xFFFF;
  auto archive = CreateArchive(FZip, FSource);
  AddEmptyItems(*archive, n);
  archive->Save();
  archive.reset();

  const std::vector<uint8_t> bytes = ZipBytes();
  const TArchiveView v = ParseArchive(bytes);
  EXPECT_EQ(v.zip64, zip64);
  // The short record carries the escape value in both counts, while the total taken from the Zip64
  // record below must be the real number.
  EXPECT_EQ(v.endTotalEntries, zip64 ? 0xFFFF : n);
  EXPECT_EQ(v.endEntriesOnDisk, zip64 ? 0xFFFF : n);
  EXPECT_EQ(v.totalEntries, static_cast<uint64_t>(n));
  // ASSERT, so that back() is never called on an empty list. The items are named from "e0", hence
  // n - 1 for the last one.
  ASSERT_EQ(v.entries.size(), static_cast<size_t>(n));
  EXPECT_EQ(v.entries.back().name, "e" + std::to_string(n - 1));
  if (zip64) {
    // Between the directory and the end record lie exactly the 56-byte Zip64 end record and its
    // 20-byte locator.
    EXPECT_EQ(v.directoryOffset + v.directorySize + 56 + 20, v.endRecord);
  }

  archive = OpenArchive(FZip, FSource, fmOpenRead);
  EXPECT_EQ(archive->Count(), n);
  EXPECT_EQ(archive->Items(n - 1)->FileName(), Utf8ToU16(v.entries.back().name));
  if (HaveTool("python3")) {
    std::string out;
    EXPECT_EQ(RunCommand("python3 -c \"import zipfile,sys; "
                         "print(len(zipfile.ZipFile(sys.argv[1]).infolist()))\" '" +
                             FZip.string() + "'",
                         &out),
              0);
    // print ends its output with a newline, so the expected text has one too.
    EXPECT_EQ(out, std::to_string(n) + "\n");
  }
}

// 70 000 entries: SvZipArc_longtest.cpp.
INSTANTIATE_TEST_SUITE_P(Entries, ZipArchiveEntryCount, ::testing::Values(65534, 65535));
