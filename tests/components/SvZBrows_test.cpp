// The browser: opening existing archives read-only by name or over a stream, never creating a
// file, ignoring failures when it leaves an archive, and handing its settings to the archive.
#include "components/SvZBrows.h"

#include <gtest/gtest.h>

#include <string>

#include "ComponentTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Stream.h"

namespace {

using namespace component_test;

// GoogleTest builds a new fixture for each test, so each one starts in a fresh temporary folder.
// Component calls take the Engine form of a path, while checks on the disk use the Host form and
// the standard library, so the engine does not vouch for itself.
class Browser : public ::testing::Test {
 protected:
  TempFolder dir;
};

TEST_F(Browser, NameThatDoesNotExistLeavesItWithoutArchiveAndCreatesNothing) {
  TSvCustomZipBrowser b;
  int changes = 0;
  b.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  EXPECT_NO_THROW(b.OpenArchive(dir.Engine("missing.zip")));
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Archive(), nullptr);
  EXPECT_EQ(b.FileName(), dir.Engine("missing.zip"));
  // Counted before the second open below, so the single change event belongs to the missing name
  // alone.
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(fs::exists(dir.Host("missing.zip")));
  // A folder is not a file either.
  dir.Dir("folder.zip");
  EXPECT_NO_THROW(b.OpenArchive(dir.Engine("folder.zip")));
  EXPECT_EQ(b.Archive(), nullptr);
}

// A file of zero bytes opened by name counts as a ZIP archive without items, whereas the empty
// stream at the end of StreamPropertyOpensAnArchiveHeldInMemory is refused. Closing must not write
// an end record into it, hence the size check.
TEST_F(Browser, EmptyZipFileOpensWithoutItemsAndStaysEmpty) {
  dir.File("empty.zip");
  TSvCustomZipBrowser b;
  b.OpenArchive(dir.Engine("empty.zip"));
  ASSERT_NE(b.ZipArchive(), nullptr);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.ArchiveType(), atZip);
  b.CloseArchive();
  EXPECT_EQ(b.Archive(), nullptr);
  EXPECT_TRUE(b.FileName().empty());
  EXPECT_EQ(fs::file_size(dir.Host("empty.zip")), 0u);
}

TEST_F(Browser, ContentThatIsNotZipIsUnhandledWhateverTheName) {
  dir.File("text.zip", "no archive");
  dir.File("text.dat", "no archive");
  TSvCustomZipBrowser b;
  EXPECT_THROW(b.OpenArchive(dir.Engine("text.zip")), ESvUnhandledType);
  EXPECT_EQ(b.Archive(), nullptr);
  // The same browser is used again on purpose: a refused file must not keep it from judging the
  // next one.
  EXPECT_THROW(b.OpenArchive(dir.Engine("text.dat")), ESvUnhandledType);
  EXPECT_EQ(b.ArchiveType(), atUnknown);
}

TEST_F(Browser, ReadsArchivesOfAnotherWriterByContent) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  PythonZip(dir.Host("peer.dat"), 3);
  TSvCustomZipBrowser b;
  // Set while no archive is open, so the browser has to keep the password and hand it over when it
  // opens one. The later change to "other" must reach the archive that is already open.
  b.SetPassword("pw");
  b.OpenArchive(dir.Engine("peer.dat"));
  ASSERT_NE(b.ZipArchive(), nullptr);
  EXPECT_EQ(b.ArchiveType(), atZip);
  EXPECT_EQ(b.ZipArchive()->Password(), "pw");
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.Items(2)->FileName(), u"m2.txt");
  // PythonZip fills member i with i letters, so m2.txt holds "xx" and its size is 2.
  EXPECT_EQ(b.GetItem(2)->UncompressedSize(), 2);
  EXPECT_EQ(b.FindFile(u"m1.txt"), 1);
  EXPECT_EQ(b.FindItem(b.Items(1)), 1);
  b.SetPassword("other");
  EXPECT_EQ(b.ZipArchive()->Password(), "other");
}

TEST_F(Browser, CommentIsReadButNeverWritten) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(Shell("python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                  "  z.writestr('a','b'); z.comment=b'hello'\" '" +
                  dir.Host("c.zip").string() + "'"),
            0);
  const std::string before = ReadAll(dir.Host("c.zip"));
  {
    // The inner scope destroys the browser before the file is compared, so a write from its
    // destructor would show up as well as one from CloseArchive.
    TSvCustomZipBrowser b;
    b.OpenArchive(dir.Engine("c.zip"));
    EXPECT_EQ(b.ZipfileComment(), "hello");
    // The setter neither throws nor takes effect; the old comment is still returned.
    b.SetZipfileComment("changed");
    EXPECT_EQ(b.ZipfileComment(), "hello");
    b.CloseArchive();
  }
  EXPECT_EQ(ReadAll(dir.Host("c.zip")), before);
}

TEST_F(Browser, DamagedDirectoryFailsToLoadAndLeavesTheArchiveAttached) {
  // A valid end record that promises one entry at offset 0, where there is no central header.
  std::string bytes(64, '\0');
  const unsigned char end[22] = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1,
                                 0,    46,   0,    0,    0, 0, 0, 0, 0, 0, 0};
  // The length is passed explicitly because the record contains zero bytes, at which a plain C
  // string would end.
  bytes.append(reinterpret_cast<const char*>(end), sizeof end);
  dir.File("bad.zip", bytes);
  TSvCustomZipBrowser b;
  EXPECT_THROW(b.OpenArchive(dir.Engine("bad.zip")), ESvZipInvalid);
  // Unlike content of an unhandled type, which leaves no archive, a failed load keeps the archive
  // object attached. A caller that catches the exception must therefore expect a non-null
  // Archive() and can still close it.
  EXPECT_NE(b.Archive(), nullptr);
  EXPECT_EQ(b.ArchiveType(), atUnknown);  // not recorded after a failure
  EXPECT_NO_THROW(b.CloseArchive());
  EXPECT_EQ(ReadAll(dir.Host("bad.zip")), bytes);
}

TEST_F(Browser, AbortWhileLoadingMarksTheArchiveInvalidSoItsTypeIsBusy) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  PythonZip(dir.Host("p.zip"), 2);
  TSvCustomZipBrowser b;
  b.OnArchiveProgress = [&](TObject* sender, uint8_t, bool& abort) {
    EXPECT_EQ(sender, &b);
    // The flag is passed by reference, so setting it in the first progress call is enough to make
    // OpenArchive throw ESvUserAbort.
    abort = true;
  };
  EXPECT_THROW(b.OpenArchive(dir.Engine("p.zip")), ESvUserAbort);
  ASSERT_NE(b.Archive(), nullptr);
  EXPECT_EQ(b.Status(), asInvalid);
  EXPECT_THROW(b.SetArchiveType(atZip), ESvArchiveBusy);
}

TEST_F(Browser, LoadRelaysProgressAndTheLoadEventWithTheBrowserAsSender) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  PythonZip(dir.Host("p.zip"), 4);
  TSvCustomZipBrowser b;
  auto meter = std::make_shared<TRecordingMeter>();
  b.SetArchiveProgressMeter(meter);
  std::vector<uint8_t> progress;
  b.OnArchiveProgress = [&](TObject* sender, uint8_t p, bool&) {
    EXPECT_EQ(sender, &b);
    progress.push_back(p);
  };
  int loads = 0;
  b.OnLoad = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++loads;
  };
  b.OpenArchive(dir.Engine("p.zip"));
  // Four members advance the load by 100 / 4 = 25 each, giving 25, 50, 75 and 100, and one more
  // 100 follows at the end. The meter must see the same sequence as the event.
  EXPECT_EQ(progress, (std::vector<uint8_t>{25, 50, 75, 100, 100}));
  EXPECT_EQ(meter->Shown, progress);
  EXPECT_EQ(meter->Resets, 1);
  EXPECT_EQ(loads, 1);
}

TEST_F(Browser, StreamPropertyOpensAnArchiveHeldInMemory) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  PythonZip(dir.Host("p.zip"), 3);
  const std::string bytes = ReadAll(dir.Host("p.zip"));
  // Declared before the browser, so it is destroyed after it and outlives its use as the browser's
  // stream.
  TMemoryStream memory;
  memory.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  TSvCustomZipBrowser b;
  b.OpenArchive(dir.Engine("p.zip"));
  // The stream still stands at its end after WriteBuffer, and a named archive is open. SetStream
  // has to cope with both: it replaces the archive, clears the file name and finds all three
  // members.
  b.SetStream(&memory);
  EXPECT_TRUE(b.FileName().empty());
  EXPECT_EQ(b.Stream(), &memory);
  EXPECT_EQ(b.ArchiveType(), atZip);
  EXPECT_EQ(b.Count(), 3);
  b.SetStream(nullptr);
  EXPECT_EQ(b.Archive(), nullptr);
  EXPECT_EQ(b.Stream(), nullptr);

  TMemoryStream empty;
  EXPECT_THROW(b.SetStream(&empty), ESvUnhandledType);
  EXPECT_EQ(b.Archive(), nullptr);
}

}  // namespace
