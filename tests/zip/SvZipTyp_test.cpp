// ZIP records: exact layouts, round trips, escape thresholds, the extra-field container and the
// behaviour on short or hostile input.
#include "zip/SvZipTyp.h"

#include <gtest/gtest.h>

#include <random>

#include "ZipTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "zip/SvZipFmt.h"

using namespace zip_test;

namespace {

// Takes ints so a list can mix small numbers with character literals. Going through the iterator
// pair converts each one to a byte without the narrowing error that a braced uint8_t vector would
// raise for non-constant ints.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  return std::vector<uint8_t>(v.begin(), v.end());
}

// Gives each numeric field its own value, so that two fields swapped on disk show up. Saved, the
// record is 46 fixed bytes plus a 12-byte name, a 7-byte extra field and a 7-byte comment, 72 in
// all. The tests below cut and patch it at fixed offsets, so changing a length here shifts their
// numbers.
void FillCentral(TSvZipDirectoryFileHeader& h) {
  h.FVersionMadeBy = 0x0B14;
  h.FVersionNeededToExtract = 20;
  h.FGeneralPurposeBitFlag = 0x0009;
  h.FCompressionMethod = 8;
  h.FLastModFileTime = 0x6B3C;
  h.FLastModFileDate = 0x5A21;
  h.FCRC32 = 0xCAFEBABE;
  h.FCompressedSize = 0x01020304;
  h.FUncompressedSize = 0x05060708;
  h.FFileName = "dir/name.txt";
  const uint8_t extra[] = {1, 2, 3};
  // Put adds a 4-byte head (ID and size) before the data, so three bytes of data make a 7-byte
  // extra field.
  h.FExtraField.Put(0x7075, extra, 3);
  h.FFileComment = "comment";
  h.FDiskNumberStart = 2;
  h.FInternalFileAttributes = 1;
  h.FExternalFileAttributes = 0x20;
  h.FRelativeOffset = 0x11223344;
}

std::vector<uint8_t> Saved(const TSvZipDirectoryFileHeader& h) {
  TMemoryStream s;
  h.SaveToStream(s);
  return BytesOf(s);
}

}  // namespace

// ---- File headers ----------------------------------------------------------------------------

TEST(ZipRecords, CentralHeaderLayoutIsFieldByFieldInDiskOrder) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  const std::vector<uint8_t> b = Saved(h);
  // An assertion, not an expectation: the checks below index into b at fixed offsets and would
  // read outside it if the record came out short.
  ASSERT_EQ(b.size(), 46u + 12 + 7 + 7);
  EXPECT_EQ(U32At(b, 0), 0x02014B50u);
  EXPECT_EQ(U16At(b, 4), 0x0B14);
  EXPECT_EQ(U16At(b, 6), 20);
  EXPECT_EQ(U16At(b, 8), 0x0009);
  EXPECT_EQ(U16At(b, 10), 8);
  EXPECT_EQ(U16At(b, 12), 0x6B3C);
  EXPECT_EQ(U16At(b, 14), 0x5A21);
  EXPECT_EQ(U32At(b, 16), 0xCAFEBABEu);
  EXPECT_EQ(U32At(b, 20), 0x01020304u);
  EXPECT_EQ(U32At(b, 24), 0x05060708u);
  // The three length fields are not members the caller fills in; saving derives them from the
  // name, the extra field and the comment.
  EXPECT_EQ(U16At(b, 28), 12);
  EXPECT_EQ(U16At(b, 30), 7);
  EXPECT_EQ(U16At(b, 32), 7);
  EXPECT_EQ(U16At(b, 34), 2);
  EXPECT_EQ(U16At(b, 36), 1);
  EXPECT_EQ(U32At(b, 38), 0x20u);
  EXPECT_EQ(U32At(b, 42), 0x11223344u);
  EXPECT_EQ(std::string(b.begin() + 46, b.begin() + 58), "dir/name.txt");
  // The extra field follows the name at 46 + 12 = 58. Its ID 0x7075 and its size are stored low
  // byte first.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 58, b.begin() + 65),
            Bytes({0x75, 0x70, 3, 0, 1, 2, 3}));
  EXPECT_EQ(std::string(b.begin() + 65, b.end()), "comment");
}

TEST(ZipRecords, CentralHeaderRoundTripsByteExactly) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  const std::vector<uint8_t> first = Saved(h);
  TMemoryStream s;
  s.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  // Eight more bytes, without the terminating zero, give the loader something to overrun if it
  // reads too much.
  s.WriteBuffer("trailing", 8);
  s.SetPosition(0);
  TSvZipDirectoryFileHeader loaded;
  loaded.LoadFromStream(s);
  EXPECT_EQ(s.Position(), static_cast<int64_t>(first.size()));  // nothing beyond the record read
  // Comparing the saved bytes covers every stored field at once, the raw extra field included.
  EXPECT_EQ(Saved(loaded), first);
  EXPECT_EQ(loaded.FFileComment, "comment");
  EXPECT_TRUE(loaded.IsValid());
}

TEST(ZipRecords, LocalHeaderLayoutAndRoundTrip) {
  TSvZipLocalFileHeader h;
  h.FVersionNeededToExtract = 45;
  h.FGeneralPurposeBitFlag = 0x0808;
  h.FCompressionMethod = 0;
  h.FLastModFileTime = 0x1234;
  h.FLastModFileDate = 0x5678;
  h.FCRC32 = 0x89ABCDEF;
  // Both sizes hold the 32-bit escape value and the real ones stand in the Zip64 sub-field. The
  // header is expected to write the fields as they are; it neither builds nor checks that
  // sub-field here.
  h.FCompressedSize = 0xFFFFFFFF;
  h.FUncompressedSize = 0xFFFFFFFF;
  h.FFileName = "a";
  const uint8_t zip64[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                             0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  h.FExtraField.Put(kExtraZip64, zip64, 16);
  TMemoryStream s;
  h.SaveToStream(s);
  const std::vector<uint8_t> b = BytesOf(s);
  // 30 fixed bytes, a one-byte name, and a sub-field of 4 + 16 bytes.
  ASSERT_EQ(b.size(), 30u + 1 + 20);
  EXPECT_EQ(U32At(b, 0), 0x04034B50u);
  EXPECT_EQ(U16At(b, 4), 45);
  EXPECT_EQ(U16At(b, 6), 0x0808);
  EXPECT_EQ(U16At(b, 8), 0);
  EXPECT_EQ(U16At(b, 10), 0x1234);
  EXPECT_EQ(U16At(b, 12), 0x5678);
  EXPECT_EQ(U32At(b, 14), 0x89ABCDEFu);
  EXPECT_EQ(U32At(b, 18), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(b, 22), 0xFFFFFFFFu);
  EXPECT_EQ(U16At(b, 26), 1);
  EXPECT_EQ(U16At(b, 28), 20);
  EXPECT_EQ(b[30], 'a');
  // The one-byte name puts the extra field at the odd offset 31, so the fields after it cannot
  // rely on alignment.
  EXPECT_EQ(U16At(b, 31), kExtraZip64);

  s.SetPosition(0);
  TSvZipLocalFileHeader loaded;
  loaded.LoadFromStream(s);
  TMemoryStream again;
  loaded.SaveToStream(again);
  EXPECT_EQ(BytesOf(again), b);
}

TEST(ZipRecords, WrongSignatureRaisesInvalidAfterTheWholeRecord) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  std::vector<uint8_t> b = Saved(h);
  b[2] = 0x03;  // a local header signature where a central one belongs
  TMemoryStream s;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  TSvZipDirectoryFileHeader loaded;
  EXPECT_THROW(loaded.LoadFromStream(s), ESvZipInvalid);
  // The stream stands behind the name, extra field and comment even though the load failed: the
  // signature is judged after the variable parts have been read.
  EXPECT_EQ(s.Position(), static_cast<int64_t>(b.size()));

  TSvZipLocalFileHeader local;
  local.FFileName = "x";
  TMemoryStream ls;
  local.SaveToStream(ls);
  // The last signature byte goes from 04 to 05; one wrong byte out of four is enough for refusal.
  ls.Memory()[3] = 0x05;
  ls.SetPosition(0);
  EXPECT_THROW(local.LoadFromStream(ls), ESvZipInvalid);
}

TEST(ZipRecords, ShortRecordKeepsFieldsThatDidNotArrive) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  std::vector<uint8_t> b = Saved(h);
  // The CRC-32 occupies bytes 16 to 19, so 20 bytes end exactly behind it. The extra field's
  // length at offset 30 is lost too and stays 0, which is why its strict read has nothing to fail
  // on.
  b.resize(20);  // signature .. CRC-32 arrive, sizes and the rest do not
  TMemoryStream s;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  TSvZipDirectoryFileHeader loaded;
  // Nonzero markers tell a field left alone from one reset to zero. It also means that loading a
  // short record into a used object leaves old values mixed with new ones.
  loaded.FCompressedSize = 77;
  loaded.FRelativeOffset = 99;
  loaded.LoadFromStream(s);  // valid signature, no extra field declared: no error
  EXPECT_EQ(loaded.FCRC32, 0xCAFEBABEu);
  EXPECT_EQ(loaded.FCompressedSize, 77u);
  EXPECT_EQ(loaded.FRelativeOffset, 99u);
  EXPECT_TRUE(loaded.FFileName.empty());

  // Nothing at all: the signature never arrives, so the record is invalid.
  TMemoryStream empty;
  TSvZipDirectoryFileHeader none;
  EXPECT_THROW(none.LoadFromStream(empty), ESvZipInvalid);
}

TEST(ZipRecords, DeclaredLengthsNeverReadPastTheStream) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  std::vector<uint8_t> b = Saved(h);
  // 51 bytes remain: the fixed part, which still declares 12, 7 and 7, and "dir/n".
  b.resize(46 + 5);  // the name is cut after 5 of its 12 bytes
  TMemoryStream s;
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  TSvZipDirectoryFileHeader loaded;
  // The extra field is required in full: 7 declared bytes, none left.
  EXPECT_THROW(loaded.LoadFromStream(s), EReadError);
  // A short name is accepted and stored before the extra field fails, so the object is partly
  // filled when the exception arrives.
  EXPECT_EQ(loaded.FFileName, "dir/n");

  b = Saved(h);
  // Offset 28 holds the name length and offset 30 the extra field's. Setting the latter to 0
  // removes the one strict read, so that the oversized name alone is tested.
  b[28] = 0xFF;  // name length 65535
  b[29] = 0xFF;
  b[30] = 0;  // no extra field
  b[31] = 0;
  s.SetSize(0);
  s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  s.SetPosition(0);
  TSvZipDirectoryFileHeader greedy;
  greedy.LoadFromStream(s);
  // The name takes all that is left, 72 - 46 = 26 bytes: the old name, extra field and comment.
  // The 7 comment bytes still declared then find an empty stream, and that is no error either.
  EXPECT_EQ(greedy.FFileName.size(), b.size() - 46);
}

// Mutated headers must either load or fail with the record layer's errors, never crash or read
// out of bounds (the sanitizer build checks the latter).
TEST(ZipRecords, MutatedCentralHeadersFailCleanly) {
  TSvZipDirectoryFileHeader h;
  FillCentral(h);
  const std::vector<uint8_t> good = Saved(h);
  // A fixed seed repeats the same mutations on every run, so a failing round can be reproduced.
  std::mt19937 g(4);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> b = good;
    const int flips = 1 + static_cast<int>(g() % 6);
    // Bytes are changed before the cut because the cut may leave b empty, and a remainder by zero
    // is undefined.
    for (int i = 0; i < flips; ++i) b[g() % b.size()] = static_cast<uint8_t>(g());
    // The divisor is size + 1, so lengths from 0 to the full 72 occur, the uncut record among
    // them.
    b.resize(g() % (b.size() + 1));
    TMemoryStream s;
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
    s.SetPosition(0);
    TSvZipDirectoryFileHeader loaded;
    // The two empty handlers name the permitted failures. An exception of another type leaves the
    // test body and fails the test.
    try {
      loaded.LoadFromStream(s);
      // Walking the loaded extra field is bounded too.
      for (int i = 0; i < loaded.FExtraField.Count(); ++i) loaded.FExtraField.GetID(i);
      loaded.FExtraField.Has(0x0001);
    } catch (const ESvZipInvalid&) {
    } catch (const EReadError&) {
    }
    ASSERT_LE(s.Position(), static_cast<int64_t>(b.size()));
  }
}

TEST(ZipRecords, OverlongVariablePartsAreRefusedOnWriting) {
  TSvZipDirectoryFileHeader h;
  // 65535 is the largest length a 16-bit field can hold. One more would wrap to 0 and make the
  // record unreadable, so saving has to throw.
  h.FFileName.assign(65535, 'a');
  TMemoryStream s;
  EXPECT_NO_THROW(h.SaveToStream(s));
  h.FFileName.push_back('a');
  s.SetSize(0);
  EXPECT_THROW(h.SaveToStream(s), ESvException);
  // The stream was emptied before the second save, so size 0 shows that the lengths are checked
  // before the first byte is written and no partial header is left behind.
  EXPECT_EQ(s.Size(), 0);
}

// ---- Derived properties ----------------------------------------------------------------------

TEST(ZipRecords, DerivedPropertiesFollowMethodAndFlag) {
  struct Case {
    uint16_t method, flag;
    TSvZipDeflationOption option;
    TSvZipDictionarySize dict;
    int trees;
    bool descriptor;
  };
  // The same flag bits mean different things per method: 0x0006 selects doSuperFast for method 8,
  // but an 8K dictionary and three trees for method 6. Properties that do not belong to the method
  // return their invalid value or 0. The descriptor bit 0x0008 counts for method 8 and is ignored
  // for method 0.
  const Case cases[] = {
      {8, 0x0000, doNormal, dsInvalid, 0, false}, {8, 0x0002, doMaximum, dsInvalid, 0, false},
      {8, 0x0004, doFast, dsInvalid, 0, false},   {8, 0x0006, doSuperFast, dsInvalid, 0, false},
      {8, 0x0008, doNormal, dsInvalid, 0, true},  {0, 0x0008, doInvalid, dsInvalid, 0, false},
      {6, 0x0000, doInvalid, ds4K, 2, false},     {6, 0x0006, doInvalid, ds8K, 3, false},
  };
  for (const Case& c : cases) {
    TSvZipLocalFileHeader h;
    h.SetCompressionMethod(c.method);
    h.FGeneralPurposeBitFlag = c.flag;
    SCOPED_TRACE(testing::Message() << "method " << c.method << " flag " << c.flag);
    EXPECT_EQ(h.DeflationOption(), c.option);
    EXPECT_EQ(h.DictionarySize(), c.dict);
    EXPECT_EQ(h.ShannonFanoTreeCount(), c.trees);
    EXPECT_EQ(h.HasDataDescriptor(), c.descriptor);
  }
  TSvZipLocalFileHeader h;
  // 0x88 is 8 with bit 7 set; that bit does not come back from the getter.
  h.SetCompressionMethod(0x88);
  EXPECT_EQ(h.CompressionMethod(), 8);
  h.FGeneralPurposeBitFlag = 0x0009;
  // Only bit 11 may change: 0x0009 becomes 0x0809, and clearing it gives 0x0009 again with the
  // encryption and descriptor bits intact.
  h.SetIsUTF8(true);
  EXPECT_EQ(h.FGeneralPurposeBitFlag, 0x0809);
  h.SetIsUTF8(false);
  EXPECT_EQ(h.FGeneralPurposeBitFlag, 0x0009);
}

TEST(ZipRecords, CompressionRatioDoesNotCountTheEncryptionHeader) {
  TSvZipLocalFileHeader h;
  // A new header has an uncompressed size of 0; the ratio is then defined as 0 instead of dividing
  // by it.
  EXPECT_EQ(h.CompressionRatio(), 0.0);
  h.FUncompressedSize = 200;
  h.FCompressedSize = 50;
  // The ratio is the percentage saved: (200 - 50) / 200 is 75 %.
  EXPECT_DOUBLE_EQ(h.CompressionRatio(), 75.0);
  h.FGeneralPurposeBitFlag = kFlagEncrypted;
  // 62 is the same 50 bytes of data plus the 12-byte encryption header. Counted in, that header
  // would bring the result down to 69.
  h.FCompressedSize = 62;
  EXPECT_DOUBLE_EQ(h.CompressionRatio(), 75.0);
}

// ---- Data descriptor -------------------------------------------------------------------------

TEST(ZipRecords, DataDescriptorWidensAtTheInclusiveThreshold) {
  struct Case {
    int64_t compressed, uncompressed;
    size_t size;
  };
  // One size reaching 0xFFFFFFFF widens both fields: 4 + 4 + 4 + 4 = 16 bytes become 4 + 4 + 8 + 8
  // = 24. The value itself already counts as too large because it is the escape marker.
  const Case cases[] = {{10, 20, 16},
                        {0xFFFFFFFE, 0xFFFFFFFE, 16},
                        {0xFFFFFFFF, 5, 24},
                        {5, 0xFFFFFFFF, 24},
                        {0x123456789, 0x987654321, 24}};
  for (const Case& c : cases) {
    TSvZipDataDescriptor d;
    d.FCRC32 = 0xA1B2C3D4;
    d.FCompressedSize = c.compressed;
    d.FUncompressedSize = c.uncompressed;
    TMemoryStream s;
    d.SaveToStream(s);
    const std::vector<uint8_t> b = BytesOf(s);
    SCOPED_TRACE(testing::Message() << c.compressed << "/" << c.uncompressed);
    ASSERT_EQ(b.size(), c.size);
    EXPECT_EQ(U32At(b, 0), 0x08074B50u);
    EXPECT_EQ(U32At(b, 4), 0xA1B2C3D4u);
    // The first size starts at offset 8 in both forms, while the second moves from 12 to 16.
    if (c.size == 16) {
      EXPECT_EQ(U32At(b, 8), static_cast<uint32_t>(c.compressed));
      EXPECT_EQ(U32At(b, 12), static_cast<uint32_t>(c.uncompressed));
    } else {
      EXPECT_EQ(U64At(b, 8), static_cast<uint64_t>(c.compressed));
      EXPECT_EQ(U64At(b, 16), static_cast<uint64_t>(c.uncompressed));
    }
  }
}

// ---- End records -----------------------------------------------------------------------------

TEST(ZipRecords, EndRecordWithoutCommentIsExactly22Bytes) {
  TSvZipDirectoryFileFooter f;
  f.FEntriesOnDisk = 3;
  f.FTotalEntries = 3;
  f.FDirectorySize = 0x123;
  f.FDirectoryOffset = 0x4567;
  TMemoryStream s;
  // With -1 the method takes the tail's offset from the stream position. That offset is stored in
  // the Zip64 locator, which is not written for values this small.
  f.SaveToStream(s, -1);
  const std::vector<uint8_t> b = BytesOf(s);
  ASSERT_EQ(b.size(), 22u);
  EXPECT_EQ(U32At(b, 0), 0x06054B50u);
  EXPECT_EQ(U16At(b, 4), 0);
  EXPECT_EQ(U16At(b, 6), 0);
  EXPECT_EQ(U16At(b, 8), 3);
  EXPECT_EQ(U16At(b, 10), 3);
  EXPECT_EQ(U32At(b, 12), 0x123u);
  EXPECT_EQ(U32At(b, 16), 0x4567u);
  EXPECT_EQ(U16At(b, 20), 0);

  s.SetPosition(0);
  TSvZipDirectoryFileFooter loaded;
  loaded.LoadFromStream(s);
  EXPECT_EQ(loaded.FTotalEntries, 3);
  EXPECT_EQ(loaded.FDirectoryOffset, 0x4567);
  EXPECT_FALSE(loaded.IsZip64());
}

TEST(ZipRecords, Zip64ThresholdsAreInclusive) {
  struct Case {
    const char* what;
    // The lambdas below capture nothing, so each converts to this plain function pointer.
    void (*set)(TSvZipDirectoryFileFooter&, int64_t);
    // The largest value the field can store as itself, and the next one, which is its escape
    // marker: 0xFFFF for 16-bit fields, 0xFFFFFFFF for 32-bit ones.
    int64_t below, at;
  };
  const Case cases[] = {
      {"entries on disk", [](TSvZipDirectoryFileFooter& f, int64_t v) { f.FEntriesOnDisk = v; },
       0xFFFE, 0xFFFF},
      {"total entries", [](TSvZipDirectoryFileFooter& f, int64_t v) { f.FTotalEntries = v; }, 65534,
       65535},
      {"directory size", [](TSvZipDirectoryFileFooter& f, int64_t v) { f.FDirectorySize = v; },
       0xFFFFFFFE, 0xFFFFFFFF},
      {"directory offset", [](TSvZipDirectoryFileFooter& f, int64_t v) { f.FDirectoryOffset = v; },
       0xFFFFFFFE, 0xFFFFFFFF},
      {"disk number",
       [](TSvZipDirectoryFileFooter& f, int64_t v) { f.FDiskNumber = static_cast<uint32_t>(v); },
       0xFFFE, 0xFFFF},
      {"start disk",
       [](TSvZipDirectoryFileFooter& f, int64_t v) {
         f.FStartDiskNumber = static_cast<uint32_t>(v);
       },
       0xFFFE, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new footer for each case keeps the other fields at their defaults, which shows that a
    // single field at its marker is enough to require Zip64.
    TSvZipDirectoryFileFooter f;
    c.set(f, c.below);
    EXPECT_FALSE(f.IsZip64());
    TMemoryStream s;
    f.SaveToStream(s, -1);
    EXPECT_EQ(s.Size(), 22);
    c.set(f, c.at);
    EXPECT_TRUE(f.IsZip64());
    s.SetSize(0);
    f.SaveToStream(s, -1);
    // The Zip64 record (56), its locator (20) and the ordinary end record (22), which is written
    // in both forms.
    EXPECT_EQ(s.Size(), 56 + 20 + 22);
  }
}

TEST(ZipRecords, Zip64TailLayoutAndMerge) {
  TSvZipDirectoryFileFooter f;
  f.FEntriesOnDisk = 70000;
  f.FTotalEntries = 70000;
  f.FDirectorySize = 0x1000;
  f.FDirectoryOffset = 0x123456789;
  f.FZipfileComment = "hi";
  TMemoryStream s;
  s.WriteBuffer("0123456789", 10);  // the tail does not start at 0
  f.SaveToStream(s, -1);
  const std::vector<uint8_t> all = BytesOf(s);
  const std::vector<uint8_t> b(all.begin() + 10, all.end());
  ASSERT_EQ(b.size(), 56u + 20 + 22 + 2);
  EXPECT_EQ(U32At(b, 0), 0x06064B50u);
  // The record's own size leaves out the signature and this 8-byte field: 56 - 12 = 44.
  EXPECT_EQ(U64At(b, 4), 44u);
  EXPECT_EQ(U16At(b, 12), 45);
  EXPECT_EQ(U16At(b, 14), 45);
  EXPECT_EQ(U32At(b, 16), 0u);
  EXPECT_EQ(U32At(b, 20), 0u);
  EXPECT_EQ(U64At(b, 24), 70000u);
  EXPECT_EQ(U64At(b, 32), 70000u);
  EXPECT_EQ(U64At(b, 40), 0x1000u);
  EXPECT_EQ(U64At(b, 48), 0x123456789u);
  EXPECT_EQ(U32At(b, 56), 0x07064B50u);
  EXPECT_EQ(U32At(b, 60), 0u);
  EXPECT_EQ(U64At(b, 64), 10u);  // where the Zip64 record was written
  EXPECT_EQ(U32At(b, 72), 1u);
  EXPECT_EQ(U32At(b, 76), 0x06054B50u);
  // Escaping goes field by field: 70000 entries and the offset 0x123456789 do not fit and become
  // markers, while the directory size 0x1000 is written as it is.
  EXPECT_EQ(U16At(b, 84), 0xFFFF);
  EXPECT_EQ(U16At(b, 86), 0xFFFF);
  EXPECT_EQ(U32At(b, 88), 0x1000u);
  EXPECT_EQ(U32At(b, 92), 0xFFFFFFFFu);
  EXPECT_EQ(U16At(b, 96), 2);

  // An explicit tail offset goes into the locator as given.
  TMemoryStream t;
  f.SaveToStream(t, 0x7777);
  // The stream t starts at 0, so 0x7777 can only come from the argument. The locator begins at 56
  // and its offset field 8 bytes later.
  EXPECT_EQ(U64At(BytesOf(t), 64), 0x7777u);

  // Reading back: the end record, the locator, then the Zip64 record merged in.
  s.SetPosition(10 + 76);
  TSvZipDirectoryFileFooter loaded;
  loaded.LoadFromStream(s);
  // Loading the end record leaves the marker in place. Resolving it is up to the caller, who has
  // to read the locator and then the Zip64 record into the same footer.
  EXPECT_EQ(loaded.FTotalEntries, 0xFFFF);
  EXPECT_EQ(loaded.FDirectorySize, 0x1000);
  EXPECT_EQ(loaded.FZipfileComment, "hi");
  // The locator stands directly before the end record: 86 - 20 = 66.
  s.SetPosition(10 + 56);
  TSvZip64Locator locator;
  ASSERT_TRUE(locator.LoadFromStream(s));
  EXPECT_EQ(locator.FZip64Offset, 10);
  EXPECT_EQ(locator.FTotalDisks, 1u);
  s.SetPosition(locator.FZip64Offset);
  // The merge depends on the markers left by LoadFromStream, so the end record must be loaded into
  // this object first.
  loaded.LoadZip64FromStream(s);
  EXPECT_EQ(loaded.FEntriesOnDisk, 70000);
  EXPECT_EQ(loaded.FTotalEntries, 70000);
  EXPECT_EQ(loaded.FDirectorySize, 0x1000);
  EXPECT_EQ(loaded.FDirectoryOffset, 0x123456789);
  EXPECT_EQ(loaded.FDiskNumber, 0u);
}

TEST(ZipRecords, Zip64MergeReplacesOnlyEscapedFields) {
  TMemoryStream s;
  TSvZipDirectoryFileFooter big;
  big.FDiskNumber = 0;
  big.FEntriesOnDisk = 9;
  big.FTotalEntries = 9;
  // This size needs Zip64, so the save starts with a Zip64 record at position 0, and that record
  // carries the small entry counts as well.
  big.FDirectorySize = 0x100000000;
  big.FDirectoryOffset = 0x200000000;
  big.SaveToStream(s, -1);
  TSvZipDirectoryFileFooter f;
  f.FEntriesOnDisk = 0xFFFF;  // escaped: takes 9
  f.FTotalEntries = 5;        // not escaped: stays
  f.FDirectorySize = 0xFFFFFFFF;
  f.FDirectoryOffset = 1234;
  s.SetPosition(0);
  f.LoadZip64FromStream(s);
  EXPECT_EQ(f.FEntriesOnDisk, 9);
  EXPECT_EQ(f.FTotalEntries, 5);
  EXPECT_EQ(f.FDirectorySize, 0x100000000);
  // The record holds 0x200000000 here, but 1234 is not a marker and so wins.
  EXPECT_EQ(f.FDirectoryOffset, 1234);
}

TEST(ZipRecords, EndRecordErrors) {
  TSvZipDirectoryFileFooter f;
  f.FZipfileComment = "comment";
  TMemoryStream s;
  f.SaveToStream(s, -1);
  std::vector<uint8_t> b = BytesOf(s);

  TMemoryStream cut;
  // The whole record is 22 + 7 = 29 bytes; 25 leave 3 of the comment's 7. Unlike a central header,
  // which accepts a short comment, the end record insists on all of it.
  cut.WriteBuffer(b.data(), 25);  // comment cut short
  cut.SetPosition(0);
  TSvZipDirectoryFileFooter a;
  EXPECT_THROW(a.LoadFromStream(cut), EReadError);

  TMemoryStream tiny;
  // One byte less than the fixed part; here too a short read raises instead of keeping defaults.
  tiny.WriteBuffer(b.data(), 21);
  tiny.SetPosition(0);
  EXPECT_THROW(a.LoadFromStream(tiny), EReadError);

  b[3] = 0x07;
  TMemoryStream bad;
  bad.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  bad.SetPosition(0);
  EXPECT_THROW(a.LoadFromStream(bad), ESvZipInvalid);
  bad.SetPosition(0);
  // These bytes carry no Zip64 signature either, yet the error is EReadError: the length is tested
  // first. The 56 zero bytes below pass that test and fail on the signature.
  EXPECT_THROW(a.LoadZip64FromStream(bad), EReadError);  // 29 bytes: too short for 56

  std::vector<uint8_t> z(56, 0);
  TMemoryStream notZip64;
  notZip64.WriteBuffer(z.data(), 56);
  notZip64.SetPosition(0);
  EXPECT_THROW(a.LoadZip64FromStream(notZip64), ESvZipInvalid);
}

// ---- Extra field -----------------------------------------------------------------------------

namespace {

// Counts the change notifications.
class TCountingExtraField : public TSvExtraField {
 public:
  int changes = 0;

 protected:
  // The base class calls this hook when an operation has changed the buffer.
  void BufferChanged() override { ++changes; }
};

void LoadRaw(TSvExtraField& e, const std::vector<uint8_t>& raw) {
  TMemoryStream s;
  // An empty vector may return a null data pointer, so nothing is written for it.
  if (!raw.empty()) s.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  s.SetPosition(0);
  e.LoadFromStream(s, static_cast<uint16_t>(raw.size()));
}

}  // namespace

TEST(ZipExtraField, PutKeepsPlaceForSameSizeAndMovesOtherSizesToTheEnd) {
  TSvExtraField e;
  e.Put(1, "AAAA", 4);
  e.Put(2, "BB", 2);
  e.Put(3, "C", 1);
  e.Put(1, "aaaa", 4);
  EXPECT_EQ(e.Buffer(),
            Bytes({1, 0, 4, 0, 'a', 'a', 'a', 'a', 2, 0, 2, 0, 'B', 'B', 3, 0, 1, 0, 'C'}));
  // Three bytes do not fit the place of two, so sub-field 2 is removed and appended; the order
  // becomes 1, 3, 2. Indexes from GetID therefore hold only until the next change.
  e.Put(2, "bbb", 3);
  EXPECT_EQ(e.Buffer(),
            Bytes({1, 0, 4, 0, 'a', 'a', 'a', 'a', 3, 0, 1, 0, 'C', 2, 0, 3, 0, 'b', 'b', 'b'}));
  EXPECT_EQ(e.Count(), 3);
  EXPECT_EQ(e.GetID(0), 1);
  EXPECT_EQ(e.GetID(1), 3);
  EXPECT_EQ(e.GetID(2), 2);
  EXPECT_THROW(e.GetID(3), EListError);
  EXPECT_THROW(e.GetID(-1), EListError);

  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(e.Get(2, data, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "bbb");
  EXPECT_FALSE(e.Get(9, data, size));
  // A failed Get clears both outputs, so the view from the previous call cannot be mistaken for a
  // result.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0);

  std::unique_ptr<TMemoryStream> copy;
  ASSERT_TRUE(e.GetStream(1, copy));
  // The caller owns this stream, which holds a copy of the data without the 4-byte head and is
  // rewound for reading.
  EXPECT_EQ(copy->Position(), 0);
  EXPECT_EQ(BytesOf(*copy), Bytes({'a', 'a', 'a', 'a'}));
  EXPECT_FALSE(e.GetStream(9, copy));

  e.Delete(1);
  EXPECT_EQ(e.Buffer(), Bytes({3, 0, 1, 0, 'C', 2, 0, 3, 0, 'b', 'b', 'b'}));
}

TEST(ZipExtraField, PutAcceptsDataFromItsOwnBuffer) {
  TSvExtraField e;
  e.Put(1, "xyz", 3);
  e.Put(2, "12345", 5);
  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(e.Get(1, data, size));
  e.Put(2, data, size);  // removes sub-field 2 and appends: the view must be copied first
  // The view is fetched again because the Put above changed the buffer it pointed into.
  ASSERT_TRUE(e.Get(2, data, size));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "xyz");
  // Cloning from itself must not delete the sub-field before its data has been read.
  e.CloneFrom(e, 1);
  EXPECT_EQ(e.Buffer(), Bytes({1, 0, 3, 0, 'x', 'y', 'z', 2, 0, 3, 0, 'x', 'y', 'z'}));
}

TEST(ZipExtraField, TruncatedLastSubFieldIsClampedAndCounted) {
  TSvExtraField e;
  // Sub-field 7 with 2 bytes, then sub-field 9 declaring 10 bytes of which 3 remain, then
  // nothing more.
  LoadRaw(e, Bytes({7, 0, 2, 0, 'o', 'k', 9, 0, 10, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(e.Count(), 2);
  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(e.Get(9, data, size));
  EXPECT_EQ(size, 3);
  // Sub-field 7 takes 4 + 2 = 6 bytes, so the next head starts at 6 and its size at 8. With 10
  // corrected to 3, the buffer is consistent when it is saved again.
  EXPECT_EQ(e.Buffer()[8], 3);  // the declared size was rewritten
  // Fewer than 4 trailing bytes are no sub-field.
  LoadRaw(e, Bytes({7, 0, 0, 0, 9, 0, 5}));
  // The first head declares no data and ends at 4; the remaining 3 bytes cannot hold another head.
  EXPECT_EQ(e.Count(), 1);
  EXPECT_FALSE(e.Has(9));
  // A head with a huge size at the very end: clamped to 0.
  LoadRaw(e, Bytes({9, 0, 0xFF, 0xFF}));
  ASSERT_TRUE(e.Get(9, data, size));
  EXPECT_EQ(size, 0);
}

TEST(ZipExtraField, CloneFromAndNotifications) {
  TSvExtraField source;
  source.Put(0x7075, "uni", 3);
  TCountingExtraField e;
  e.Put(0x554E, "old", 3);
  e.CloneFrom(source, 0x7075);
  e.CloneFrom(source, 0x554E);  // the source lacks it: removed here
  EXPECT_TRUE(e.Has(0x7075));
  EXPECT_FALSE(e.Has(0x554E));
  // One each for the Put, the clone that added 0x7075 and the clone that removed 0x554E.
  EXPECT_EQ(e.changes, 3);
  e.Delete(0x1234);  // absent: no notification
  EXPECT_EQ(e.changes, 3);
  e.Clear();
  e.Assign(source);
  // Clear and Assign notify once each, which brings 3 to 5.
  EXPECT_EQ(e.changes, 5);
  EXPECT_EQ(e.Buffer(), source.Buffer());
  LoadRaw(e, Bytes({1, 0, 0, 0}));
  EXPECT_EQ(e.changes, 5);  // loading does not notify
}

TEST(ZipExtraField, LoadFromStreamNeedsTheWholeSize) {
  TSvExtraField e;
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  s.SetPosition(0);
  // Three bytes are there and four are asked for: unlike a name, an extra field is not accepted in
  // part.
  EXPECT_THROW(e.LoadFromStream(s, 4), EReadError);
}
