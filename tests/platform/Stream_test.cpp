// The stream family against real files: open and create modes and their errors, exact and
// short transfers, seeking and sizing, memory streams, copying; private temporary files.
#include "platform/Stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestFolder.h"
#include "platform/Exceptions.h"
#include "platform/TempFiles.h"

namespace {

std::string ReadAll(TStream& s) {
  s.SetPosition(0);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

int CountEntries(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

TEST(FileStream, CreateOpenReadWrite) {
  TestFolder t;
  {
    TFileStream f(t.Engine("a.bin"), fmCreate);
    f.WriteBuffer("hello world", 11);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.Seek(-5, TSeekOrigin::End), 6);
    char buf[5];
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    f.SetSize(5);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_EQ(f.Position(), 5);
  }
  {
    TFileStream f(t.Engine("a.bin"), fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(f), "hello");
    char buf[10];
    f.SetPosition(3);
    EXPECT_EQ(f.Read(buf, 10), 2);  // a short read is no error
    EXPECT_EQ(f.Read(buf, 10), 0);
    EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);  // opened for reading only
  }
  {
    TFileStream f(t.Engine("a.bin"), fmOpenReadWrite);
    f.Seek(0, TSeekOrigin::End);
    f.WriteBuffer("!", 1);
    EXPECT_EQ(ReadAll(f), "hello!");
  }
  {
    TFileStream f(t.Engine("a.bin"), fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }
}

TEST(FileStream, OpenAndCreateErrors) {
  TestFolder t;
  t.Dir("dir");
  t.Fifo("pipe");
  EXPECT_THROW(TFileStream(t.Engine("missing"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(t.Engine("dir"), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(t.Engine("no\\such\\x"), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(t.Engine("dir"), fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(u"C:\\x", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(u"", fmCreate), EFCreateError);
  try {
    TFileStream(t.Engine("missing"), fmOpenRead);
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
  }
  // Opening a fifo without a writer must not hang.
  TFileStream fifo(t.Engine("pipe"), fmOpenRead);
  char c;
  EXPECT_EQ(fifo.Read(&c, 1), 0);
}

// Positional transfers: gathered and scattered across many slices (more than one system call
// takes), position untouched, short at the end of the file, errors raised.
TEST(FileStream, PositionalTransfersLeaveThePositionAlone) {
  TestFolder t;
  TFileStream f(t.Engine("p.bin"), fmCreate);
  f.WriteBuffer("head", 4);
  // 300 slices of varied sizes, some empty, written as one run from offset 10.
  std::string expect;
  std::vector<std::string> pieces;
  for (int i = 0; i < 300; ++i)
    pieces.push_back(std::string(static_cast<size_t>(i % 7 * 5), static_cast<char>('a' + i % 26)));
  std::vector<TConstIoSlice> out;
  for (const std::string& p : pieces) {
    out.push_back({p.data(), p.size()});
    expect += p;
  }
  f.WriteBufferAt(10, out);
  EXPECT_EQ(f.Position(), 4);
  EXPECT_EQ(f.Size(), 10 + static_cast<int64_t>(expect.size()));
  EXPECT_EQ(ReadAll(f).substr(10), expect);
  EXPECT_EQ(ReadAll(f).substr(4, 6), std::string(6, '\0'));  // the gap reads as zeros

  // Scattered read back into slices of other sizes, and past the end of the file.
  std::vector<std::string> back(600, std::string(9, '?'));
  std::vector<TIoSlice> in;
  for (std::string& b : back) in.push_back({b.data(), b.size()});
  f.SetPosition(1);
  const int64_t got = f.ReadAt(10, in);
  EXPECT_EQ(got, static_cast<int64_t>(expect.size()));  // 5400 wanted, fewer there
  std::string joined;
  for (const std::string& b : back) joined += b;
  EXPECT_EQ(joined.substr(0, expect.size()), expect);
  EXPECT_EQ(f.Position(), 1);
  char c = 0;
  EXPECT_EQ(f.ReadAt(f.Size(), &c, 1), 0);
  f.WriteBufferAt(0, "H", 1);
  EXPECT_EQ(f.ReadAt(0, &c, 1), 1);
  EXPECT_EQ(c, 'H');

  TFileStream readOnly(t.Engine("p.bin"), fmOpenRead);
  EXPECT_THROW(readOnly.WriteBufferAt(0, "x", 1), EWriteError);
  t.Fifo("pipe");
  TFileStream fifo(t.Engine("pipe"), fmOpenRead);
  EXPECT_THROW(fifo.ReadAt(0, &c, 1), EReadError);  // a pipe has no positions
}

// A file stream keeps its own position: reads, writes and seeks from every origin move it as
// the host's would, resizing below it pulls it back, and two streams over one file (or an
// adopted descriptor that was already moved on) each keep theirs.
TEST(FileStream, PositionFollowsEveryTransfer) {
  TestFolder t;
  TFileStream f(t.Engine("pos.bin"), fmCreate);
  EXPECT_EQ(f.Position(), 0);
  f.WriteBuffer("0123456789", 10);
  EXPECT_EQ(f.Position(), 10);
  EXPECT_EQ(f.Seek(-4, TSeekOrigin::End), 6);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(f.Read(buf, 8), 0);
  EXPECT_EQ(f.Seek(-3, TSeekOrigin::Current), 7);
  f.WriteBuffer("ab", 2);
  EXPECT_EQ(f.Seek(0, TSeekOrigin::Current), 9);
  EXPECT_EQ(f.Seek(-1, TSeekOrigin::Beginning), -1);  // refused, the position stays
  EXPECT_EQ(f.Position(), 9);
  f.SetPosition(14);  // past the end: a write there leaves a gap of zeros
  f.WriteBuffer("z", 1);
  EXPECT_EQ(f.Size(), 15);
  EXPECT_EQ(ReadAll(f), std::string("0123456ab9") + std::string(4, '\0') + "z");
  f.SetSize(3);
  EXPECT_EQ(f.Position(), 3);
  f.WriteBuffer("!", 1);

  TFileStream other(t.Engine("pos.bin"), fmOpenRead);
  EXPECT_EQ(other.Read(buf, 2), 2);
  EXPECT_EQ(f.Position(), 4);
  EXPECT_EQ(ReadAll(f), "012!");
  EXPECT_EQ(other.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "2!");

  const int fd = ::open(t.Host("pos.bin").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 1, SEEK_SET), 1);
  std::unique_ptr<TFileStream> adopted = AdoptFileStream(fd, t.Engine("pos.bin"));
  EXPECT_EQ(adopted->Position(), 1);
  EXPECT_EQ(adopted->Read(buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "12!");
}

TEST(MemoryStream, GrowSeekAndCopy) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.Seek(10, TSeekOrigin::Beginning), 10);
  m.WriteBuffer("z", 1);  // writing past the end fills with zeros
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(ReadAll(m), std::string("abc\0\0\0\0\0\0\0z", 11));
  EXPECT_EQ(m.Seek(-1, TSeekOrigin::Beginning), -1);
  m.SetSize(2);
  EXPECT_EQ(m.Position(), 2);
  EXPECT_EQ(ReadAll(m), "ab");

  TMemoryStream copy;
  copy.WriteBuffer("xy", 2);
  EXPECT_EQ(copy.CopyFrom(m, 0), 2);  // 0 = everything from the beginning
  EXPECT_EQ(ReadAll(copy), "xyab");
  m.SetPosition(1);
  EXPECT_EQ(copy.CopyFrom(m, 1), 1);
  EXPECT_THROW(copy.CopyFrom(m, 5), EReadError);
  TMemoryStream loaded;
  loaded.LoadFromStream(copy);
  EXPECT_EQ(loaded.Position(), 0);
  EXPECT_EQ(ReadAll(loaded), ReadAll(copy));
  loaded.Clear();
  EXPECT_EQ(loaded.Size(), 0);
}

TEST(TempFiles, PrivateFilesLeaveNothingOnDisk) {
  TestFolder t;
  {
    std::unique_ptr<TFileStream> swap = CreatePrivateTempFile(t.Engine());
    EXPECT_EQ(CountEntries(t.Host()), 0);
    std::vector<uint8_t> data(300000, 0x5A);
    swap->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(swap->Size(), 300000);
    swap->SetPosition(299999);
    uint8_t last = 0;
    swap->ReadBuffer(&last, 1);
    EXPECT_EQ(last, 0x5A);
    struct stat st;
    ASSERT_EQ(::fstat(swap->Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The name is for messages: in the folder, with the prefix.
    EXPECT_EQ(swap->FileName().rfind(t.Engine() + u"\\VMS", 0), 0u);
  }
  EXPECT_EQ(CountEntries(t.Host()), 0);
  // A folder that does not exist: the temporary folder instead.
  std::unique_ptr<TFileStream> elsewhere = CreatePrivateTempFile(t.Engine("missing"));
  EXPECT_EQ(elsewhere->FileName().rfind(TempDirectoryPath(), 0), 0u);
  EXPECT_EQ(TempDirectoryPath().back(), u'\\');
}

TEST(TempFiles, CreateFailureRaises) {
  TestFolder t;
  t.Dir("locked", 0555);
  const std::u16string dir = t.Engine("locked");
  EXPECT_TRUE(RunUnprivileged(t, [&] {
    try {
      CreatePrivateTempFile(dir);
      return false;
    } catch (const EFCreateError&) {
      return true;
    }
  }));
}

}  // namespace
