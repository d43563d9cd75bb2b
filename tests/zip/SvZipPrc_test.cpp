// Item compression: what an independent reader makes of the items, the values the compressor
// fills in, the best-method choice, file sources, and progress with abort.
#include "zip/SvZipPrc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "ZipTestSupport.h"
#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "deflate/SvDfErrors.h"
#include "platform/Crc32.h"
#include "zip/SvDfCryS.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipFmt.h"

using namespace zip_test;

namespace {

// Item and data sit behind unique_ptr so their addresses stay put when the vector of entries
// grows. A reference to the item taken from an entry outlives later additions, while a reference
// to the TEntry itself does not.
struct TEntry {
  std::unique_ptr<TSvZipItem> item;
  std::unique_ptr<TSvVirtualMemoryStream> data;
};

// A test archive: the compressor's products laid out as the ZIP writer lays them out (local
// header, data, central directory, end records).
class TArchiveFixture {
 public:
  TArchiveFixture() : FArchive(&FArchiveStream, u"test.zip") {}

  TSvZipArchive& Archive() { return FArchive; }

  // Compresses at once, from wherever the input stands, and appends the result. The entry joins
  // the list only after CompressStreamItem has returned, so an abort or error leaves the fixture
  // without a half-made member. The returned reference is good until the next add, which may move
  // the vector's storage.
  TEntry& AddStream(const std::u16string& name, TStream& input) {
    TEntry e{std::make_unique<TSvZipItem>(), std::make_unique<TSvVirtualMemoryStream>()};
    e.item->SetFileName(name);
    CompressStreamItem(&FArchive, e.item.get(), e.data.get(), &input);
    FEntries.push_back(std::move(e));
    return FEntries.back();
  }

  // The temporary stream may die on return because the compressor has consumed it by then. Writing
  // leaves the position at the end, so it is set back to 0; without that AddStream would see an
  // item of no bytes. The guard keeps an empty vector's possibly null pointer out of WriteBuffer.
  TEntry& AddBytes(const std::u16string& name, const std::vector<uint8_t>& bytes) {
    TMemoryStream input;
    if (!bytes.empty()) input.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    input.SetPosition(0);
    return AddStream(name, input);
  }

  // Offsets are taken straight from the stream's position, so the stream has to start at the
  // archive's first byte. The order within an entry matters: versions are refreshed before either
  // header is written, and the relative offset is read before the local header moves the position,
  // to be used later by the central header.
  void WriteTo(TStream& zip) {
    for (TEntry& e : FEntries) {
      e.item->RefreshVersions();
      e.item->SetRelativeOffset(zip.Position());
      e.item->WriteLocalHeader(zip);
      // A count of 0 asks for the whole source from its start, not for nothing, so the position
      // the compressor left in the data stream does not matter.
      if (e.data->Size() > 0) zip.CopyFrom(*e.data, 0);
      if (e.item->GeneralPurposeBitFlag() & kFlagDataDescriptor) e.item->WriteDataDescriptor(zip);
    }
    TSvZipDirectoryFileFooter footer;
    // The directory's offset is the position before the first central header and its size is how
    // far the position moves while they are written. Nothing may be written to the stream between
    // these steps.
    footer.FDirectoryOffset = zip.Position();
    for (TEntry& e : FEntries) e.item->WriteCentralHeader(zip);
    footer.FDirectorySize = zip.Position() - footer.FDirectoryOffset;
    footer.FEntriesOnDisk = footer.FTotalEntries = static_cast<int64_t>(FEntries.size());
    footer.SaveToStream(zip, -1);
  }

  void WriteTo(const fs::path& path) {
    TFileStream zip(Utf8ToU16(path.string()), fmCreate);
    WriteTo(zip);
  }

 private:
  // Declared before FArchive because the archive is constructed with this stream's address;
  // members are built in declaration order and destroyed in reverse, so the stream outlives the
  // archive. WriteTo does not use it: the finished ZIP goes to the stream or path it is given.
  TMemoryStream FArchiveStream;
  TSvZipArchive FArchive;
  std::vector<TEntry> FEntries;
};

// Two lowercase digits per byte, high half first: "pw" becomes "7077". Iterating as unsigned char
// is needed for bytes from 0x80 up, which could otherwise be negative and index before the digit
// table; 0xE9 gives "e9".
std::string HexOf(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : s) {
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  return hex;
}

// One Python run extracts every member of every listed archive (each with its password, in
// hex) into "<archive>.<index>" beside it; its exit status.
int PythonExtractAll(const std::vector<std::pair<fs::path, std::string>>& archives) {
  // Arguments alternate path and password, which the script pairs up again with its two slices.
  // Hex keeps arbitrary password bytes clear of shell quoting and text decoding, and an empty one
  // decodes to empty bytes, which "or None" turns into no password. Paths are put in single
  // quotes, so they must not contain one.
  std::string args;
  for (const auto& [zip, password] : archives)
    args += " '" + zip.string() + "' '" + HexOf(password) + "'";
  // The index in an output name is the member's place in the central directory, which is the order
  // in which the entries were added. zipfile checks each member's CRC-32 as it reads, so a damaged
  // member raises and shows up as a nonzero exit status.
  return RunCommand(
      "python3 -c \"import sys,zipfile\n"
      "a=sys.argv[1:]\n"
      "for path,pw in zip(a[0::2],a[1::2]):\n"
      "  z=zipfile.ZipFile(path)\n"
      "  for i,n in enumerate(z.namelist()):\n"
      "    open(path+'.'+str(i),'wb').write(z.read(n,pwd=bytes.fromhex(pw) or None))\n\"" +
      args + " 2>&1");
}

const char* MethodName(TSvZipSupportedMethod m) {
  return m == smStored ? "stored" : m == smDeflated ? "deflated" : "best";
}

}  // namespace

// ---- Independent readers ---------------------------------------------------------------------

TEST(ZipItemCompression, PythonReadsEveryMethodPresetAndPassword) {
  // A missing tool skips the test instead of failing it, since it says nothing about the
  // compressor.
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  TempDir dir;
  const std::vector<uint8_t> text = TextBytes(150000, 5);
  const std::vector<uint8_t> noise = RandomBytes(30000, 6);
  // In the order of the AddBytes calls below, because extracted files are matched by index. The
  // null entry stands for the empty member.
  const std::vector<uint8_t>* contents[] = {&text, &noise, nullptr};
  struct Setting {
    TSvZipSupportedMethod method;
    TSvZipDeflationOption option;
  };
  const Setting settings[] = {{smStored, doNormal},     {smDeflated, doNormal},
                              {smBestMethod, doNormal}, {smBestMethod, doMaximum},
                              {smBestMethod, doFast},   {smBestMethod, doSuperFast}};
  std::vector<std::pair<fs::path, std::string>> archives;
  // The second password contains the byte 0xE9, which is not ASCII and not valid UTF-8 in this
  // place, so it must reach the key setup as a plain byte. The hex escape ends before the "t",
  // giving six bytes.
  for (const std::string& password : {std::string(), std::string("s3cr\xE9t", 6)}) {
    for (const Setting& s : settings) {
      TArchiveFixture f;
      f.Archive().SetPassword(password);
      f.Archive().SetCompressionMethodToUse(s.method);
      f.Archive().SetDeflationOption(s.option);
      f.AddBytes(u"text.txt", text);
      f.AddBytes(u"noise.bin", noise);
      f.AddBytes(u"empty", {});
      // The size is read before the new element goes in, so names count from 0.zip. Six settings
      // under two passwords make twelve archives, the last being 11.zip.
      archives.emplace_back(dir.Path() / (std::to_string(archives.size()) + ".zip"), password);
      f.WriteTo(archives.back().first);
    }
  }
  ASSERT_EQ(PythonExtractAll(archives), 0);
  for (size_t a = 0; a < archives.size(); ++a) {
    for (size_t m = 0; m < 3; ++m) {
      // Member 1 of archive 8 is read from "8.zip.1". In the failure message 8 % 6 gives setting
      // 2, and 8 being at least 6 marks it as encrypted.
      const fs::path out = archives[a].first.string() + "." + std::to_string(m);
      EXPECT_EQ(ReadFile(out), contents[m] ? *contents[m] : std::vector<uint8_t>())
          << "setting " << a % std::size(settings) << (a < std::size(settings) ? "" : " encrypted")
          << " member " << m;
    }
  }
}

TEST(ZipItemCompression, InfoZipUnzipTestsAnEncryptedArchive) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip not available";
  TempDir dir;
  TArchiveFixture f;
  f.Archive().SetPassword("pa55word");
  f.AddBytes(u"a.txt", TextBytes(300000, 8));
  f.AddBytes(u"b.bin", RandomBytes(5000, 9));
  const fs::path zip = dir.Path() / "u.zip";
  f.WriteTo(zip);
  std::string out;
  EXPECT_EQ(RunCommand("unzip -t -P pa55word '" + zip.string() + "' 2>&1", &out), 0) << out;
  // The wrong password guards against a result that passes for any password, as it would if the
  // items were not really encrypted. The one check byte in the header can match by chance, but the
  // decrypted data then still has to survive inflating and the CRC-32.
  EXPECT_NE(RunCommand("unzip -t -P wrong '" + zip.string() + "' >/dev/null 2>&1"), 0);
}

// ---- Values filled in ------------------------------------------------------------------------

TEST(ZipItemCompression, EmptyItems) {
  // An empty item is stored, since even an empty Deflate stream takes some bytes. With a password
  // it still carries the 12-byte encryption header, so its compressed size is 12 against an
  // uncompressed size of 0, and the version needed rises from 10 to 20.
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TArchiveFixture f;
    if (encrypted) f.Archive().SetPassword("pw");
    TSvZipItem& item = *f.AddBytes(u"empty.txt", {}).item;
    EXPECT_EQ(item.CompressionMethod(), 0);
    EXPECT_EQ(item.CRC32(), 0u);
    EXPECT_EQ(item.UncompressedSize(), 0);
    EXPECT_EQ(item.CompressedSize(), encrypted ? 12 : 0);
    EXPECT_EQ(item.GeneralPurposeBitFlag(), encrypted ? kFlagEncrypted : 0);
    EXPECT_EQ(item.VersionNeededToExtract(), encrypted ? 20 : 10);
  }
}

// Without a password, the best method stores what Deflate would enlarge. With the traditional
// cipher it never stores an item with content: a stored file's own first bytes (a PDF's,
// an Office file's) would be known plaintext, so it stays deflated, in dynamic-Huffman
// blocks, at most half a per cent above its size.
TEST(ZipItemCompression, BestMethodStoresWhatDeflateWouldEnlarge) {
  const std::vector<uint8_t> noise = RandomBytes(50000, 10);
  const std::vector<uint8_t> text = TextBytes(50000, 11);
  struct Case {
    TSvZipSupportedMethod method;
    const std::vector<uint8_t>* data;
    uint16_t expectMethod;
    uint16_t expectMethodEncrypted;
  };
  const Case cases[] = {{smBestMethod, &noise, 0, 8},
                        {smDeflated, &noise, 8, 8},
                        {smBestMethod, &text, 8, 8},
                        {smStored, &text, 0, 0}};
  for (const Case& c : cases) {
    for (bool encrypted : {false, true}) {
      SCOPED_TRACE(testing::Message() << MethodName(c.method) << (encrypted ? " encrypted" : ""));
      TArchiveFixture f;
      f.Archive().SetCompressionMethodToUse(c.method);
      if (encrypted) f.Archive().SetPassword("pw");
      TEntry& e = f.AddBytes(u"x", *c.data);
      const int64_t header = encrypted ? 12 : 0;
      const uint16_t expectMethod = encrypted ? c.expectMethodEncrypted : c.expectMethod;
      EXPECT_EQ(e.item->CompressionMethod(), expectMethod);
      EXPECT_EQ(e.item->UncompressedSize(), 50000);
      EXPECT_EQ(e.item->CompressedSize(), e.data->Size());
      EXPECT_EQ(e.item->CRC32(), Crc32Of(c.data->data(), c.data->size()));
      if (expectMethod == 0) {
        EXPECT_EQ(e.item->CompressedSize(), 50000 + header);
      } else if (c.data == &noise) {
        EXPECT_GT(e.item->CompressedSize(), 50000 + header);
        if (encrypted) {
          EXPECT_LE(e.item->CompressedSize(), 50000 + 50000 / 200 + header);
        }
      } else {
        EXPECT_LT(e.item->CompressedSize(), 25000);
      }
      EXPECT_EQ(e.item->InternalFileAttributes(), 0);
    }
  }
}

// The choice and the bytes must be those of a trial run to the end: the whole Deflate output
// when it is not larger than the input, else the input itself.
TEST(ZipItemCompression, BestMethodChoosesAsAFullTrialWould) {
  // The inputs are picked so that a decision taken from the first part of the data would go wrong:
  // noise followed by zeros looks hopeless at first and wins in the end, while zeros followed by
  // noise starts well and then gains nothing more. The single byte has to be stored, as Deflate
  // needs at least 3 + 8 + 7 = 18 bits for it, which is 3 bytes.
  const std::vector<uint8_t> noise = RandomBytes(200000, 12);
  std::vector<uint8_t> noiseThenZeros(noise.begin(), noise.begin() + 40000);
  noiseThenZeros.resize(400000, 0);  // the first blocks outgrow their input, the total does not
  std::vector<uint8_t> zerosThenNoise(100000, 0);
  zerosThenNoise.insert(zerosThenNoise.end(), noise.begin(), noise.end());
  const std::vector<std::vector<uint8_t>> inputs = {
      {'a'}, std::vector<uint8_t>(noise.begin(), noise.begin() + 7),
      std::vector<uint8_t>(noise.begin(), noise.begin() + 300), noise, noiseThenZeros,
      zerosThenNoise, TextBytes(70000, 13)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::vector<uint8_t>& input = inputs[i];
    TMemoryStream source, deflated;
    source.WriteBuffer(input.data(), static_cast<int64_t>(input.size()));
    source.SetPosition(0);
    TSvDeflateHelper helper;
    // The reference run must use the same settings as the fixture's archive, which is left at its
    // defaults, because the outputs are compared byte for byte.
    helper.ApplyPreset('n');
    Deflate(&source, &deflated, &helper);
    // Strictly larger, so a tie goes to Deflate: for the 300-byte input an output of 300 bytes
    // keeps method 8 and one of 301 bytes means storing.
    const bool stored = deflated.Size() > static_cast<int64_t>(input.size());

    TArchiveFixture f;
    TEntry& e = f.AddBytes(u"x", input);
    SCOPED_TRACE(testing::Message() << "input " << i << ", " << input.size() << " bytes");
    EXPECT_EQ(e.item->CompressionMethod(), stored ? 0 : 8);
    std::vector<uint8_t> expected;
    if (stored) {
      expected = input;
    } else {
      expected.assign(deflated.Memory(), deflated.Memory() + deflated.Size());
    }
    // No password is set in this test, so the data stream holds the bare Deflate output or the
    // bare input, with no header in front of it.
    std::vector<uint8_t> actual(static_cast<size_t>(e.data->Size()));
    e.data->SetPosition(0);
    if (!actual.empty()) e.data->ReadBuffer(actual.data(), e.data->Size());
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(e.item->CRC32(), Crc32Of(input.data(), input.size()));
    EXPECT_EQ(e.item->UncompressedSize(), static_cast<int64_t>(input.size()));
  }
}

TEST(ZipItemCompression, FlagBitsFollowPresetPasswordAndName) {
  struct Case {
    TSvZipDeflationOption option;
    uint16_t flag;
  };
  // These are the bits each preset must leave in the flag word. An invalid option behaves as
  // normal in both respects: no preset bits, and the item then reports doNormal.
  const Case cases[] = {{doNormal, 0x0000},
                        {doMaximum, 0x0002},
                        {doFast, 0x0004},
                        {doSuperFast, 0x0006},
                        {doInvalid, 0x0000}};
  for (const Case& c : cases) {
    for (bool encrypted : {false, true}) {
      TArchiveFixture f;
      f.Archive().SetDeflationOption(c.option);
      f.Archive().SetCompressionMethodToUse(smDeflated);
      if (encrypted) f.Archive().SetPassword("pw");
      TMemoryStream input;
      const std::vector<uint8_t> text = TextBytes(1000);
      input.WriteBuffer(text.data(), 1000);
      input.SetPosition(0);
      TSvZipItem item;
      {
        // The override lives only for this block, so the name is set under the given pages and the
        // compression runs outside them. The UTF-8 flag must therefore be settled by SetFileName
        // and survive the compressor.
        TCodePageOverride pair("1252,850");
        item.SetFileName(u"資料");  // no form in either page: UTF-8, flag bit 11
      }
      // Plants bits left over from some earlier use of the item. The compressor has to clear them
      // and set its own, yet keep the UTF-8 name bit, so it can neither simply add to the flag
      // word nor reset it to zero.
      item.SetGeneralPurposeBitFlag(item.GeneralPurposeBitFlag() | 0x0040 | kFlagDeflateBit1);
      TSvVirtualMemoryStream out;
      CompressStreamItem(&f.Archive(), &item, &out, &input);
      // Fast with a password, for example, must give the UTF-8 bit, 0x0004 and the encryption bit,
      // and nothing else.
      const uint16_t expected = kFlagUtf8Name | c.flag | (encrypted ? kFlagEncrypted : 0);
      EXPECT_EQ(item.GeneralPurposeBitFlag(), expected) << int(c.option) << " " << encrypted;
      EXPECT_EQ(item.DeflationOption(), c.option == doInvalid ? doNormal : c.option);
    }
  }
}

// Regression: a caller's stream positioned past its start was recorded with its whole size as
// the uncompressed size, though only the rest was compressed.
TEST(ZipItemCompression, StreamSourceIsReadFromItsPosition) {
  const std::vector<uint8_t> text = TextBytes(20000, 12);
  for (TSvZipSupportedMethod method : {smStored, smDeflated, smBestMethod}) {
    TArchiveFixture f;
    f.Archive().SetCompressionMethodToUse(method);
    TMemoryStream input;
    input.WriteBuffer(text.data(), 20000);
    // With 5000 of 20000 bytes already passed, 15000 remain, and both the size and the CRC-32 must
    // cover just those. All three methods are tried because the size must be right whichever way
    // the data is taken.
    input.SetPosition(5000);
    TEntry& e = f.AddStream(u"tail", input);
    EXPECT_EQ(e.item->UncompressedSize(), 15000) << MethodName(method);
    EXPECT_EQ(e.item->CRC32(), Crc32Of(text.data() + 5000, 15000)) << MethodName(method);
    EXPECT_EQ(e.item->ExternalFileAttributes(), 0u);
  }
}

TEST(ZipItemCompression, StreamItemsTakeTheCurrentTime) {
  TArchiveFixture f;
  // The clock is read on both sides of the call, because an exact comparison would fail whenever
  // the time ticks over in between. The limits pass through the same DOS conversion as the stamp,
  // so its coarse two-second steps round them alike.
  const uint32_t before = DateTimeToDosDateTime(NowDateTime());
  TSvZipItem& item = *f.AddBytes(u"now", TextBytes(10)).item;
  const uint32_t after = DateTimeToDosDateTime(NowDateTime());
  // With the date in the upper 16 bits and the time in the lower 16, packed stamps compare as
  // integers in chronological order.
  const uint32_t stamp = (uint32_t{item.LastModFileDate()} << 16) | item.LastModFileTime();
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

// ---- File sources ----------------------------------------------------------------------------

TEST(ZipItemCompression, FileSourcesGiveAttributesTimeAndData) {
  TempDir dir;
  const std::vector<uint8_t> text = TextBytes(40000, 13);
  WriteFile(dir.Path() / "doc.txt", text);
  fs::create_directory(dir.Path() / "sub");
  TMemoryStream archiveStream;
  TSvZipArchive archive(&archiveStream, u"x.zip");
  archive.SetBaseDirectory(dir.Engine());
  archive.SetPassword("pw");

  std::unique_ptr<TSvArchiveItem> created = archive.CreateItem(u"doc.txt");
  // CreateItem returns the base class; the cast holds because a ZIP archive creates ZIP items.
  auto* item = static_cast<TSvZipItem*>(created.get());
  EXPECT_EQ(item->FileName(), u"doc.txt");
  EXPECT_EQ(item->DiskFileName(), dir.Engine() + u"\\doc.txt");
  TSvVirtualMemoryStream out;
  CompressFileItem(&archive, item, &out);
  TSvFileInfo info;
  // Expected attributes and time are read from the file itself, not written down as constants, so
  // the test does not depend on when or under which mode defaults the file was created.
  ASSERT_TRUE(ReadFileInfo(item->DiskFileName(), info));
  EXPECT_EQ(item->ExternalFileAttributes(), info.Attributes);
  EXPECT_EQ(item->ExternalFileAttributes() & faArchive, faArchive);
  const uint32_t dos = DateTimeToDosDateTime(info.Time);
  EXPECT_EQ(item->LastModFileTime(), dos & 0xFFFF);
  EXPECT_EQ(item->LastModFileDate(), dos >> 16);
  EXPECT_EQ(item->UncompressedSize(), 40000);
  EXPECT_EQ(item->CRC32(), Crc32Of(text.data(), text.size()));
  EXPECT_EQ(item->CompressionMethod(), 8);
  EXPECT_EQ(item->GeneralPurposeBitFlag(), kFlagEncrypted);
  EXPECT_EQ(item->VersionNeededToExtract(), 20);

  // A folder found by a search ends in "\": an empty stored item with the folder attribute.
  std::unique_ptr<TSvArchiveItem> folder = archive.CreateItem(u"sub\\");
  auto* folderItem = static_cast<TSvZipItem*>(folder.get());
  // The trailing backslash becomes the forward slash by which a ZIP name marks a folder.
  EXPECT_EQ(folderItem->FileName(), u"sub/");
  TSvVirtualMemoryStream folderOut;
  CompressFileItem(&archive, folderItem, &folderOut);
  EXPECT_TRUE(folderItem->IsDirectory());
  EXPECT_EQ(folderItem->ExternalFileAttributes() & faDirectory, faDirectory);
  EXPECT_EQ(folderItem->CompressionMethod(), 0);
  EXPECT_EQ(folderItem->UncompressedSize(), 0);
  // The archive's password applies to folders too, so an item without content still has the
  // 12-byte encryption header.
  EXPECT_EQ(folderItem->CompressedSize(), 12);

  // The attributes a file's own name and mode give it, as a query by name tells them.
  WriteFile(dir.Path() / ".hidden", text);
  WriteFile(dir.Path() / "ro.txt", text);
  fs::permissions(dir.Path() / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
  // Each file must show its own bit together with the archive bit. Masking with both and comparing
  // with both fails if either is missing, where a plain nonzero test would pass with one.
  for (const auto& [name, bit] : {std::pair{u".hidden", faHidden}, {u"ro.txt", faReadOnly}}) {
    std::unique_ptr<TSvArchiveItem> one = archive.CreateItem(name);
    auto* oneItem = static_cast<TSvZipItem*>(one.get());
    TSvVirtualMemoryStream oneOut;
    CompressFileItem(&archive, oneItem, &oneOut);
    ASSERT_TRUE(ReadFileInfo(oneItem->DiskFileName(), info));
    EXPECT_EQ(oneItem->ExternalFileAttributes(), info.Attributes);
    EXPECT_EQ(oneItem->ExternalFileAttributes() & (bit | faArchive), bit | faArchive);
  }

  // Creating an item for a file that does not exist succeeds; the error comes only when the
  // compressor opens the source, which is why this line stands outside the EXPECT_THROW.
  std::unique_ptr<TSvArchiveItem> missing = archive.CreateItem(u"missing.txt");
  TSvVirtualMemoryStream missingOut;
  EXPECT_THROW(CompressFileItem(&archive, static_cast<TSvZipItem*>(missing.get()), &missingOut),
               ESvFileNotFound);
}

// ---- Progress and abort ----------------------------------------------------------------------

TEST(ZipItemCompression, StoreProgressRunsToCompleteAndAbortStopsTheCopy) {
  TArchiveFixture f;
  f.Archive().SetCompressionMethodToUse(smStored);
  std::vector<int> seen;
  f.Archive().OnProgress = [&](uint8_t p, bool&) { seen.push_back(p); };
  f.AddBytes(u"a", TextBytes(100000));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  // Together with the sorted check this makes the reports strictly ascending: a percentage is
  // reported once, when it changes, and not once per block copied.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());  // no repeats

  seen.clear();
  f.Archive().OnProgress = [&](uint8_t p, bool& abort) {
    seen.push_back(p);
    // Stays true for every report from 40 on, so the closing 100 asks for an abort as well. The
    // copy must still end with the one ESvUserAbort.
    abort = p >= 40;
  };
  TMemoryStream input;
  const std::vector<uint8_t> text = TextBytes(100000);
  input.WriteBuffer(text.data(), 100000);
  input.SetPosition(0);
  TSvZipItem item;
  TSvVirtualMemoryStream out;
  EXPECT_THROW(CompressStreamItem(&f.Archive(), &item, &out, &input), ESvUserAbort);
  EXPECT_EQ(seen.back(), 100);  // the closing report still comes
  // Some data was written before the abort and the rest was not, which shows that the copy stops
  // between blocks and not only at its end.
  EXPECT_GT(out.Size(), 0);
  EXPECT_LT(out.Size(), 100000);
}

TEST(ZipItemCompression, DeflateAbortRaisesAbortProgress) {
  TArchiveFixture f;
  int calls = 0;
  // Lets the first report pass and aborts at the second. The 4 MiB input is there to make sure a
  // second report comes. Unlike the store above, the Deflate run ends with ESvAbortProgress.
  f.Archive().OnProgress = [&](uint8_t, bool& abort) { abort = ++calls >= 2; };
  TMemoryStream input;
  const std::vector<uint8_t> text = TextBytes(4 << 20);
  input.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  input.SetPosition(0);
  TSvZipItem item;
  TSvVirtualMemoryStream out;
  EXPECT_THROW(CompressStreamItem(&f.Archive(), &item, &out, &input), ESvAbortProgress);
}

// ---- Large encrypted items under the best method -------------------------------------------------
// With the traditional cipher the trial's output stays, whatever it came to; without a password,
// a trial that does not pay is cut back and the item stored, read a second time.

namespace {

// An output that fails once it holds more than `limit` bytes, as a full disk would.
class TFailingOutput : public TSvVirtualMemoryStream {
 public:
  explicit TFailingOutput(int64_t limit) : FLimit(limit) {}
  // Filling up to exactly the limit is allowed; a write that would cross it throws before any of
  // its bytes are taken. With a limit of 1048576, 12 bytes at position 1048570 would end at
  // 1048582 and are refused whole.
  int64_t Write(const void* buffer, int64_t count) override {
    if (Position() + count > FLimit) throw EWriteError();
    return TSvVirtualMemoryStream::Write(buffer, count);
  }

 private:
  int64_t FLimit;
};

// The first vector is taken by value and extended, so a temporary is reused and a named argument
// is copied and left unchanged.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(ZipItemCompression, LargeEncryptedItemsReadBackDeflatedOrStored) {
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 not available";
  const std::vector<uint8_t> noise = RandomBytes(3 << 20, 21);
  const std::vector<uint8_t> text = TextBytes(3 << 20, 22);
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    uint16_t method;
  };
  const Case cases[] = {
      {"incompressible: deflated all the same", noise, 8},
      {"text: deflated", text, 8},
      // The trial's output stays near the input until the end, then Deflate wins by a little.
      {"nearly incompressible", Concat(noise, std::vector<uint8_t>(100000, 'z')), 8},
      {"text, then noise", Concat(std::vector<uint8_t>(text.begin(), text.begin() + 600000), noise),
       8},
      {"just over the size held in memory for the CRC-32",
       std::vector<uint8_t>(noise.begin(), noise.begin() + (1 << 20) + 1), 8},
  };
  TempDir dir;
  std::vector<std::pair<fs::path, std::string>> archives;
  for (const Case& c : cases) {
    TArchiveFixture f;
    f.Archive().SetPassword("ahead");
    TEntry& e = f.AddBytes(u"x", c.data);
    EXPECT_EQ(e.item->CompressionMethod(), c.method) << c.what;
    EXPECT_EQ(e.item->CRC32(), Crc32Of(c.data.data(), c.data.size())) << c.what;
    EXPECT_EQ(e.item->UncompressedSize(), static_cast<int64_t>(c.data.size())) << c.what;
    EXPECT_EQ(e.item->CompressedSize(), e.data->Size()) << c.what;
    EXPECT_LE(e.data->Size(), static_cast<int64_t>(c.data.size() + c.data.size() / 200) + 12)
        << c.what;
    archives.emplace_back(dir.Path() / (std::to_string(archives.size()) + ".zip"), "ahead");
    f.WriteTo(archives.back().first);
  }
  ASSERT_EQ(PythonExtractAll(archives), 0);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ReadFile(archives[i].first.string() + ".0"), cases[i].data) << cases[i].what;
}

TEST(ZipItemCompression, StoringAfterTheTrialEndsCleanlyOnAbortAndOnAFullOutput) {
  const std::vector<uint8_t> noise = RandomBytes(4 << 20, 23);
  const auto compress = [&](TSvZipArchive& archive, TStream& out) {
    TMemoryStream input;
    input.WriteBuffer(noise.data(), static_cast<int64_t>(noise.size()));
    input.SetPosition(0);
    TSvZipItem item;
    CompressStreamItem(&archive, &item, &out, &input);
  };
  TMemoryStream archiveStream;
  TSvZipArchive archive(&archiveStream, u"x.zip");  // no password: a trial that does not pay is cut back

  // An abort during the trial ends the item as the trial's abort.
  int calls = 0;
  archive.OnProgress = [&](uint8_t, bool& abort) { abort = ++calls >= 3; };
  TSvVirtualMemoryStream out1;
  EXPECT_THROW(compress(archive, out1), ESvAbortProgress);

  // An abort at the closing report of the store (the last report of all) ends the item as a
  // store's abort does.
  int completeReports = 0;
  archive.OnProgress = [&](uint8_t percent, bool&) { completeReports += percent == 100; };
  TSvVirtualMemoryStream out2;
  compress(archive, out2);
  ASSERT_GE(completeReports, 1);
  int seen = 0;
  archive.OnProgress = [&](uint8_t percent, bool& abort) {
    abort = percent == 100 && ++seen == completeReports;
  };
  TSvVirtualMemoryStream out3;
  EXPECT_THROW(compress(archive, out3), ESvUserAbort);

  // A write failure while storing is the item's failure, not a short item.
  archive.OnProgress = nullptr;
  TFailingOutput out4(1 << 20);
  EXPECT_THROW(compress(archive, out4), EWriteError);
}

// ---- One large item on several threads ---------------------------------------------------------

namespace {

// An item's data read back: decrypted with the password (when one is given), then inflated by
// zlib (method 8) or taken as it is (method 0). Empty when zlib rejects it.
std::vector<uint8_t> ReadBack(const TSvZipItem& aItem, TSvVirtualMemoryStream& aData,
                              const std::string& aPassword) {
  // With a password the data must hold at least the 12 header bytes. An empty result stands for a
  // wrong check byte or a bad stream and cannot be told from an empty item, so callers compare it
  // with data that is not empty.
  std::vector<uint8_t> raw(static_cast<size_t>(aData.Size()));
  aData.SetPosition(0);
  if (!raw.empty()) aData.ReadBuffer(raw.data(), aData.Size());
  if (!aPassword.empty()) {
    uint8_t header[12];
    std::memcpy(header, raw.data(), 12);
    TSvZipDecryptEngine engine;
    // The header's check byte is compared with the top byte of the CRC-32: 0x12 for a CRC of
    // 0x12345678. Start has to come before DecodeBuffer, because the cipher's state runs on from
    // the header into the data.
    if (!engine.Start(header, aPassword, static_cast<uint8_t>(aItem.CRC32() >> 24))) return {};
    raw.erase(raw.begin(), raw.begin() + 12);
    engine.DecodeBuffer(raw.data(), raw.size());
  }
  if (aItem.CompressionMethod() == 0) return raw;
  z_stream z{};
  // Negative window bits tell zlib to expect raw Deflate, as ZIP items hold it, without a zlib
  // header or checksum. The 15 allows the full 32 KiB window.
  inflateInit2(&z, -15);
  // The one byte to spare makes an item that inflates to more than its recorded size come out
  // longer instead of stopping exactly at the expected length.
  std::vector<uint8_t> out(static_cast<size_t>(aItem.UncompressedSize()) + 1);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  // The stream must end and must also use up all the input, so bytes left behind the final block
  // count as a failure too.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  return whole ? out : std::vector<uint8_t>();
}

// A source over `aData` whose reads fail once they reach `aFailAt`.
class TFailingSource : public TStream {
 public:
  TFailingSource(const std::vector<uint8_t>& aData, int64_t aFailAt)
      : FData(aData), FFailAt(aFailAt) {}
  int64_t Read(void* aBuffer, int64_t aCount) override {
    // The test is on the bytes asked for, not on those available, and nothing is delivered from a
    // read that would cross the mark. With the mark at 5 MiB, a 1 MiB read at 4 MiB still succeeds
    // and the next one throws.
    if (FPosition + aCount > FFailAt) throw EReadError();
    const int64_t n = std::min<int64_t>(aCount, static_cast<int64_t>(FData.size()) - FPosition);
    if (n <= 0) return 0;
    std::memcpy(aBuffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override {
    if (aOrigin == TSeekOrigin::Current) aOffset += FPosition;
    if (aOrigin == TSeekOrigin::End) aOffset += static_cast<int64_t>(FData.size());
    FPosition = aOffset;
    return FPosition;
  }
  // Reports the full length, so a reader that asks for the size first gets no hint that the reads
  // will fail.
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }

 private:
  // Held by reference: the vector must outlive the source.
  const std::vector<uint8_t>& FData;
  int64_t FFailAt;
  int64_t FPosition = 0;
};

// Compresses `aData` as a stream item with `aThreads` threads.
void CompressOnThreads(TSvZipArchive& aArchive, TSvZipItem& aItem, TSvVirtualMemoryStream& aOut,
                       const std::vector<uint8_t>& aData, int32_t aThreads) {
  TMemoryStream input;
  if (!aData.empty()) input.WriteBuffer(aData.data(), static_cast<int64_t>(aData.size()));
  input.SetPosition(0);
  // CompressItemData is called directly here so the thread count can be chosen. That bypasses
  // CompressStreamItem, which stamps stream items with the current time, so the time is set by
  // hand.
  aItem.SetLastModTimeAsDateTime(NowDateTime());
  CompressItemData(&aArchive, &aItem, &aOut, &input, aThreads);
}

}  // namespace

TEST(ZipItemCompression, LargeItemsOnSeveralThreadsReadBackAsOnOne) {
  const std::vector<uint8_t> text = TextBytes(4 << 20, 31);  // exactly four pieces
  const std::vector<uint8_t> noise = RandomBytes(3 << 20, 32);
  // The mix is 4194304 + 3145728 + 1500000 = 8840032 bytes. In pieces of 1 MiB, that is eight full
  // ones and a last one of 451424 bytes, so a short final piece is covered as well as a change of
  // content between pieces.
  const std::vector<uint8_t> mixed = Concat(Concat(text, noise), TextBytes(1500000, 33));
  struct Case {
    const char* what;
    const std::vector<uint8_t>* data;
    TSvZipSupportedMethod method;
  };
  const Case cases[] = {{"text, best method", &text, smBestMethod},
                        {"noise, best method", &noise, smBestMethod},
                        {"noise, deflated", &noise, smDeflated},
                        {"mixed, best method", &mixed, smBestMethod}};
  for (const Case& c : cases) {
    for (const std::string& password : {std::string(), std::string("threads")}) {
      SCOPED_TRACE(testing::Message() << c.what << (password.empty() ? "" : ", encrypted"));
      TMemoryStream archiveStream;
      TSvZipArchive archive(&archiveStream, u"x.zip");
      archive.SetPassword(password);
      archive.SetCompressionMethodToUse(c.method);
      TSvZipItem one, two;
      TSvVirtualMemoryStream oneOut, twoOut;
      CompressOnThreads(archive, one, oneOut, *c.data, 1);
      // The two outputs are not compared byte for byte, because cutting the item into pieces may
      // change the Deflate stream. What must agree is the choice of method, the flags and the data
      // read back.
      CompressOnThreads(archive, two, twoOut, *c.data, 2);
      // The same choice of method, and the data back from both.
      EXPECT_EQ(two.CompressionMethod(), one.CompressionMethod());
      EXPECT_EQ(two.CRC32(), Crc32Of(c.data->data(), c.data->size()));
      EXPECT_EQ(two.UncompressedSize(), static_cast<int64_t>(c.data->size()));
      EXPECT_EQ(two.CompressedSize(), twoOut.Size());
      EXPECT_EQ(two.GeneralPurposeBitFlag(), one.GeneralPurposeBitFlag());
      EXPECT_TRUE(ReadBack(two, twoOut, password) == *c.data);
      EXPECT_TRUE(ReadBack(one, oneOut, password) == *c.data);
      // Splitting the work may cost at most half a percent in size: for an item of 3145728 bytes
      // that is about 15700 bytes.
      EXPECT_LT(static_cast<double>(twoOut.Size()), oneOut.Size() * 1.005);
    }
  }
}

TEST(ZipItemCompression, LargeItemOnThreadsAbortsAndFailsAsOnOne) {
  const std::vector<uint8_t> text = TextBytes(8 << 20, 34);
  for (int32_t threads : {1, 2}) {
    for (const std::string& password : {std::string(), std::string("threads")}) {
      SCOPED_TRACE(testing::Message()
                   << threads << " threads" << (password.empty() ? "" : ", encrypted"));
      TMemoryStream archiveStream;
      TSvZipArchive archive(&archiveStream, u"x.zip");
      archive.SetPassword(password);
      int calls = 0;
      // The counter is shared with nothing after this run, but it stays at 2 or more, so the
      // callback must be removed before the failing source is tried or it would abort at the first
      // report.
      archive.OnProgress = [&](uint8_t, bool& abort) { abort = ++calls >= 2; };
      TSvZipItem item;
      TSvVirtualMemoryStream out;
      EXPECT_THROW(CompressOnThreads(archive, item, out, text, threads), ESvAbortProgress);

      // A source that fails half-way: its read error is the item's failure.
      archive.OnProgress = nullptr;
      // The mark lies at 5 MiB of 8 MiB, so good data has already been read when the error comes.
      // On two threads the exception must still reach the caller with its own type, not as an
      // abort or a short item.
      TFailingSource source(text, 5 << 20);
      TSvZipItem failing;
      TSvVirtualMemoryStream failingOut;
      failing.SetLastModTimeAsDateTime(NowDateTime());
      EXPECT_THROW(CompressItemData(&archive, &failing, &failingOut, &source, threads), EReadError);
    }
  }
}

// An encrypted file's CRC-32 is known before its data is encrypted: a large one is read for it
// in parts on several threads, from the file's position on, and the parts' CRCs joined give the
// CRC of the whole.
TEST(ZipItemCompression, AnEncryptedFileIsReadForItsCrcInPartsOnThreads) {
  TempDir dir;
  const fs::path path = dir.Path() / "big.bin";
  // An odd number, so the item does not begin on a round file offset. Parts laid out from the
  // start of the file instead of from the source's position would give a different CRC-32.
  constexpr size_t kSkipped = 4321;  // bytes before the source's position
  const std::vector<uint8_t> data =
      Concat(TextBytes(kSkipped + (20 << 20), 41), RandomBytes(4 << 20, 42));
  WriteFile(path, data);
  // What the item must contain: the file without its first 4321 bytes, which leaves 20 MiB of text
  // and 4 MiB of noise.
  const std::vector<uint8_t> item(data.begin() + kSkipped, data.end());
  for (const int32_t threads : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    TMemoryStream archiveStream;
    TSvZipArchive archive(&archiveStream, u"x.zip");
    archive.SetPassword("parts");
    // A real file stream, unlike the memory stream in CompressOnThreads, since reading in parts is
    // for file sources. The single-thread round gives the same expected values without any joining
    // of CRCs.
    TFileStream source(Utf8ToU16(path.string()), fmOpenRead | fmShareDenyWrite);
    source.SetPosition(static_cast<int64_t>(kSkipped));
    TSvZipItem one;
    TSvVirtualMemoryStream out;
    one.SetLastModTimeAsDateTime(NowDateTime());
    CompressItemData(&archive, &one, &out, &source, threads);
    EXPECT_EQ(one.CRC32(), Crc32Of(item.data(), item.size()));
    EXPECT_EQ(one.UncompressedSize(), static_cast<int64_t>(item.size()));
    // Checks the CRC a second way: ReadBack takes the password check byte from it, so a wrong CRC
    // would most likely be rejected before the data is compared.
    EXPECT_TRUE(ReadBack(one, out, "parts") == item);
  }
}
