// The ZIP item: name storage and recovery on two code-page pairs, Zip64 and version upkeep,
// attributes, and the three records it writes.
#include "zip/SvZipItem.h"

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "archive/SvExcept.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "zip/SvCharset.h"
#include "zip/SvZipFmt.h"

using namespace zip_test;

namespace {

// Takes ints, so bytes above 0x7F can be listed beside character literals without a narrowing
// error. The result holds the raw bytes themselves, not hexadecimal text: {'f', 0x82} gives two
// characters.
std::string Hex(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// The central header of an item, loaded back into a fresh item.
std::unique_ptr<TSvZipItem> Reloaded(const TSvZipItem& item) {
  TMemoryStream s;
  item.WriteCentralHeader(s);
  // Writing leaves the position at the end, so loading must start from a rewound stream.
  s.SetPosition(0);
  auto loaded = std::make_unique<TSvZipItem>();
  loaded->LoadFromStream(s);
  // The loader must consume exactly what the writer produced, variable-length name and extra field
  // included. A wrong length field in either direction shows up here even if the values happen to
  // match.
  EXPECT_EQ(s.Position(), s.Size());
  return loaded;
}

std::string UnicodePathName(const TSvZipItem& item, uint32_t* crc = nullptr) {
  const uint8_t* data;
  uint16_t size;
  if (!item.ExtraField().Get(kExtraUnicodePath, data, size)) return "<none>";
  EXPECT_GT(size, 5);
  EXPECT_EQ(data[0], 1);
  // Only the five leading bytes are copied, which is enough for a 32-bit read at offset 1.
  if (crc) *crc = U32At(std::vector<uint8_t>(data, data + 5), 1);
  return std::string(reinterpret_cast<const char*>(data) + 5, size - 5);
}

// One row of the name rules. The pair is given as ANSI page, then OEM page, and the name is UTF-8.
// The remaining fields state what the item must hold after SetFileName.
struct NameCase {
  const char* pair;
  const char* name;
  std::string stored;  // expected stored bytes; empty means "the UTF-8 form"
  uint8_t host;
  bool utf8;
  bool unicodePath;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase. A failing case then prints its pair and name instead of a byte dump.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.pair << " " << c.name; }

class ZipItemNames : public testing::TestWithParam<NameCase> {};

}  // namespace

// ---- Name storage and recovery ---------------------------------------------------------------

TEST_P(ZipItemNames, StoredAsTheRulesSayAndRecovered) {
  const NameCase& c = GetParam();
  // Declared before the item, because SetFileName picks the storage from the pair in force, and
  // the reload at the end has to decode under that same pair.
  TCodePageOverride pair(c.pair);
  TSvZipItem item;
  item.SetFileName(U16(c.name));
  EXPECT_EQ(item.FileName(), U16(c.name));
  // An empty expectation also serves ASCII names, whose UTF-8 form is the same bytes as their
  // code-page form.
  EXPECT_EQ(item.RawFileName(), c.stored.empty() ? std::string(c.name) : c.stored);
  EXPECT_EQ(item.HostSystem(), c.host);
  EXPECT_EQ((item.GeneralPurposeBitFlag() & kFlagUtf8Name) != 0, c.utf8);
  EXPECT_EQ(item.VersionMadeBy() & 0xFF, 0);  // until the next RefreshVersions
  uint32_t crc = 0;
  if (c.unicodePath) {
    EXPECT_EQ(UnicodePathName(item, &crc), c.name);
    // The CRC is taken over the stored bytes, not over the Unicode name. It ties the field to one
    // stored name, so a reader can ignore the field once the name has been changed without it.
    EXPECT_EQ(crc, Crc32Of(item.RawFileName().data(), item.RawFileName().size()));
  } else {
    EXPECT_FALSE(item.ExtraField().Has(kExtraUnicodePath));
  }
  // Read back on the same system, the Unicode name comes back whatever the storage.
  EXPECT_EQ(Reloaded(item)->FileName(), U16(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    CodePagePairs, ZipItemNames,
    testing::Values(
        // Same ANSI and OEM page: the page when it can, with a Unicode Path for non-ASCII.
        NameCase{"932,932", "資料/報告.txt",
                 Hex({0x8E, 0x91, 0x97, 0xBF, '/', 0x95, 0xF1, 0x8D, 0x90, '.', 't', 'x', 't'}), 0,
                 false, true},
        NameCase{"932,932", "readme.txt", "", 0, false, false},
        NameCase{"932,932", "€uro.txt", "EURuro.txt", 0, false, true},  // best fit
        // No form in 932: UTF-8 with host 11, which readers do not take for DOS (OEM bytes).
        NameCase{"932,932", "café.txt", "", 11, true, false},
        NameCase{"932,932", "한국어.txt", "", 11, true, false},
        // Different pages: OEM, then ANSI (host 11), then best fit, then UTF-8.
        NameCase{"1252,850", "café.txt", Hex({'c', 'a', 'f', 0x82, '.', 't', 'x', 't'}), 0, false,
                 true},
        NameCase{"1252,850", "€uro.txt", Hex({0x80, 'u', 'r', 'o', '.', 't', 'x', 't'}), 11, false,
                 true},
        NameCase{"1252,850", "Ω.txt", "O.txt", 0, false, true},
        NameCase{"1252,850", "資料/報告.txt", "", 11, true, false},
        NameCase{"1252,850", "dir/", "", 0, false, false},
        // A UTF-8 code page (Windows' "Beta: Use Unicode UTF-8"): its bytes are a UTF-8 name,
        // flagged as one, host 11, and no Unicode Path field; ASCII stays as in any page.
        NameCase{"65001,65001", "請求書.pdf", "", 11, true, false},
        NameCase{"65001,65001", "café.txt", "", 11, true, false},
        NameCase{"65001,65001", "readme.txt", "", 0, false, false},
        // Only the page the bytes are in counts: OEM 850 first, UTF-8 (ANSI) where 850 fails.
        NameCase{"65001,850", "café.txt", Hex({'c', 'a', 'f', 0x82, '.', 't', 'x', 't'}), 0, false,
                 true},
        NameCase{"65001,850", "請求書.pdf", "", 11, true, false}),
    [](const testing::TestParamInfo<NameCase>& info) {
      std::string pair = info.param.pair;
      if (pair == "932,932") pair = "932";
      for (char& c : pair)
        if (c == ',') c = '_';
      return "cp" + pair + "_" + std::to_string(info.index);
    });

// One item is renamed repeatedly, since what is at stake is state left over from the previous
// name: an old Unicode field or a stale flag would give the new name a wrong reading.
TEST(ZipItem, SettingANameReplacesOtherUnicodeFields) {
  TCodePageOverride pair("1252,850");
  TSvZipItem item;
  // A rename has to remove this field too, or the item would carry a second Unicode name that no
  // longer belongs to it. Four bytes suffice, as only its presence is checked.
  item.ExtraField().Put(kExtraForeignUnicodeName, "NUCX", 4);
  item.SetFileName(u"café");
  EXPECT_TRUE(item.ExtraField().Has(kExtraUnicodePath));
  EXPECT_FALSE(item.ExtraField().Has(kExtraForeignUnicodeName));
  item.SetFileName(u"plain");
  EXPECT_FALSE(item.ExtraField().Has(kExtraUnicodePath));
  // Neither 1252 nor 850 has these characters, so the name goes to UTF-8 and sets the flag that
  // the next rename must clear again.
  item.SetFileName(u"資料");
  EXPECT_TRUE(item.GeneralPurposeBitFlag() & kFlagUtf8Name);
  item.SetFileName(u"plain");
  EXPECT_FALSE(item.GeneralPurposeBitFlag() & kFlagUtf8Name);
}

// A host name that is not UTF-8 arrives with its bytes escaped; no code page and no UTF-8 can
// hold it, and a replacement character would name another file.
TEST(ZipItem, NameWithEscapedHostBytesIsRefusedAndTheItemKept) {
  for (const char* pair : {"932,932", "1252,850", "65001,65001"}) {
    TCodePageOverride override(pair);
    TSvZipItem item;
    item.SetFileName(u"before.txt");
    const std::u16string bad = Utf8ToU16("bad\xFF\xFE.txt");
    ASSERT_TRUE(HasEscapedBytes(bad));
    try {
      item.SetFileName(bad);
      FAIL() << "no exception";
    } catch (const ESvUnaddressableName& e) {
      EXPECT_EQ(e.ErrorCode(), 30);
      EXPECT_NE(std::string(e.what()).find("bad"), std::string::npos);
    }
    EXPECT_EQ(item.FileName(), u"before.txt");
    EXPECT_EQ(item.RawFileName(), "before.txt");
  }
}

namespace {

// One directory entry as another program might have written it, and the UTF-8 form of the name
// that must be recovered. The extra field is raw bytes, so a case can hold contents that our own
// writer would not produce.
struct LoadCase {
  const char* label;
  const char* pair;
  std::string raw;
  uint16_t flag;
  uint8_t host;
  std::string extra;  // raw central extra field
  const char* expected;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.label << " (" << c.pair << ")"; }

// Builds the whole field by hand: ID, size, version, CRC, then the name, numbers low byte first.
// For "€uro" the name takes 6 bytes, so the size is 5 + 6 = 11. Version and CRC are parameters so
// that a case can make them wrong.
std::string UnicodePathField(uint8_t version, uint32_t crc, const std::string& utf8) {
  std::string f;
  auto put16 = [&](uint16_t v) { f += char(v & 0xFF), f += char(v >> 8); };
  put16(kExtraUnicodePath);
  put16(static_cast<uint16_t>(5 + utf8.size()));
  f += char(version);
  for (int i = 0; i < 4; ++i) f += char(crc >> (8 * i));
  return f + utf8;
}

// Lays out ID, size, the "NUCX" mark, a 32-bit count of UTF-16 units and the units themselves.
// "ñandú" has 5 units, so the size is 8 + 10 = 18. With countAdjust 1 the count says 6 while the
// size still covers 5, which the reader must notice.
std::string ForeignField(const std::u16string& name, int countAdjust = 0) {
  std::string f;
  auto put16 = [&](uint16_t v) { f += char(v & 0xFF), f += char(v >> 8); };
  put16(kExtraForeignUnicodeName);
  put16(static_cast<uint16_t>(8 + 2 * name.size()));
  f += "NUCX";
  const uint32_t count = static_cast<uint32_t>(name.size() + countAdjust);
  for (int i = 0; i < 4; ++i) f += char(count >> (8 * i));
  for (char16_t c : name) put16(c);
  return f;
}

uint32_t CrcOf(const std::string& s) { return Crc32Of(s.data(), s.size()); }

class ZipItemLoading : public testing::TestWithParam<LoadCase> {};

}  // namespace

// The entry is assembled as a header record, saved and loaded through the item, so recovery works
// from the serialized bytes alone and nothing passes through SetFileName.
TEST_P(ZipItemLoading, RecoversTheUnicodeName) {
  const LoadCase& c = GetParam();
  TCodePageOverride pair(c.pair);
  TSvZipDirectoryFileHeader h;
  h.FFileName = c.raw;
  h.FGeneralPurposeBitFlag = c.flag;
  // The host goes in the high byte and the version in the low one: host 11 with version 20 gives
  // 0x0B14. The host takes part in choosing the page for names without a Unicode form.
  h.FVersionMadeBy = static_cast<uint16_t>((c.host << 8) | 20);
  TMemoryStream extra;
  extra.WriteBuffer(c.extra.data(), static_cast<int64_t>(c.extra.size()));
  extra.SetPosition(0);
  h.FExtraField.LoadFromStream(extra, static_cast<uint16_t>(c.extra.size()));
  TMemoryStream s;
  h.SaveToStream(s);
  s.SetPosition(0);
  TSvZipItem item;
  // Action and tag get values other than those expected after loading, so the checks below prove
  // that LoadFromStream resets them.
  item.SetAction(aaAdd);
  item.SetTagged(true);
  item.LoadFromStream(s);
  EXPECT_EQ(U16ToUtf8(item.FileName()), c.expected);
  EXPECT_EQ(item.Action(), aaNone);
  EXPECT_FALSE(item.Tagged());
  // The disk name is the recovered name with each slash turned into a backslash, so "資料/報告"
  // becomes "資料\報告".
  std::u16string disk = item.FileName();
  for (char16_t& ch : disk)
    if (ch == u'/') ch = u'\\';
  EXPECT_EQ(item.DiskFileName(), disk);
  EXPECT_EQ(item.RawFileName(), c.raw);  // the stored bytes stay as they were
}

const std::string kCafe850 = Hex({'c', 'a', 'f', 0x82});   // é in 850
const std::string kCafe1252 = Hex({'c', 'a', 'f', 0xE9});  // é in 1252, Ú in 850

// Unicode evidence comes before any guess by code page. A field with a bad CRC, version or count
// is passed over and the stored bytes are used, as is a Unicode Path of 6 bytes, which holds a
// single one-byte character. Without such evidence host 0 means OEM, so 0xE9 reads as Ú, while
// host 11 looks at the bytes: 0xE9 reads as ANSI é and 0x82 as OEM é.
INSTANTIATE_TEST_SUITE_P(
    Rules, ZipItemLoading,
    testing::Values(
        LoadCase{"utf8 flag", "1252,850", "d\xC3\xA9j\xC3\xA0", kFlagUtf8Name, 0, "", "déjà"},
        LoadCase{"utf8 bytes without the flag", "1252,850", "d\xC3\xA9j\xC3\xA0", 0, 0, "", "déjà"},
        LoadCase{"unicode path", "1252,850", "EURuro", 0, 0,
                 UnicodePathField(1, CrcOf("EURuro"), "€uro"), "€uro"},
        LoadCase{"unicode path with a wrong crc", "1252,850", "EURuro", 0, 0,
                 UnicodePathField(1, CrcOf("EURuro") ^ 1, "€uro"), "EURuro"},
        LoadCase{"unicode path of another version", "1252,850", "EURuro", 0, 0,
                 UnicodePathField(2, CrcOf("EURuro"), "€uro"), "EURuro"},
        LoadCase{"unicode path of 6 bytes", "1252,850", "x", 0, 0,
                 UnicodePathField(1, CrcOf("x"), "y"), "x"},
        LoadCase{"foreign unicode name", "1252,850", "n", 0, 0, ForeignField(u"ñandú"), "ñandú"},
        LoadCase{"foreign name with a wrong count", "1252,850", "n", 0, 0,
                 ForeignField(u"ñandú", 1), "n"},
        LoadCase{"dos host: oem page", "1252,850", kCafe850, 0, 0, "", "café"},
        LoadCase{"ntfs host, ansi text", "1252,850", kCafe1252, 0, 11, "", "café"},
        LoadCase{"ntfs host, text that looks like oem", "1252,850", kCafe850, 0, 11, "", "café"},
        LoadCase{"dos host, ansi bytes read as oem", "1252,850", kCafe1252, 0, 0, "", "cafÚ"},
        LoadCase{"same pages", "932,932",
                 Hex({0x8E, 0x91, 0x97, 0xBF, '/', 0x95, 0xF1, 0x8D, 0x90}), 0, 0, "",
                 "資料/報告"}),
    [](const testing::TestParamInfo<LoadCase>& info) {
      // The labels contain spaces and punctuation, which GoogleTest does not allow in test names,
      // so the index stands in and PrintTo supplies the label.
      return "case" + std::to_string(info.index);
    });

TEST(ZipCharset, ClassifyNameBytes) {
  struct Case {
    std::string bytes;
    int kind;
  };
  // The accepted UTF-8 cases cover sequences of two, three and four bytes. Among the rejected
  // ones, 0xF5 would begin a code point above U+10FFFF, so it is no valid lead byte even with
  // three continuations behind it.
  const Case cases[] = {
      {"", kNameAscii},
      {"plain.txt", kNameAscii},
      {"caf\xC3\xA9", kNameUtf8},
      {"\xE8\xB3\x87\xE6\x96\x99", kNameUtf8},
      {"\xF0\x9F\x98\x80", kNameUtf8},
      {"caf\xE9", kNameEightBit},       // a lead byte without its continuation
      {"\xC3\xA9\x80", kNameEightBit},  // stray continuation
      {"\xC0\xAF", kNameEightBit},      // overlong lead
      {"\xF5\x80\x80\x80", kNameEightBit},
      {"\xE8\xB3", kNameEightBit},  // cut short
      {"\x82\xA0", kNameEightBit},  // Shift-JIS
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyNameBytes(c.bytes), c.kind) << c.bytes;
}

TEST(ZipCharset, LooksLikeOemText) {
  // 850: 0x82 (é) is an OEM letter but not an ANSI one; 0xE9 is a letter in both.
  EXPECT_TRUE(LooksLikeOemText(kCafe850, 850));
  // 0xE9 is a letter either way, so it is no evidence for OEM. The answer is true only if the high
  // bytes are OEM letters and at least one of them is not an ANSI letter; plain ASCII therefore
  // gives false as well.
  EXPECT_FALSE(LooksLikeOemText(kCafe1252, 850));
  EXPECT_FALSE(LooksLikeOemText("plain", 850));
  EXPECT_FALSE(LooksLikeOemText(Hex({0x82, 0xB0}), 850));  // 0xB0 is no OEM letter
  EXPECT_TRUE(LooksLikeOemText(Hex({0x80, 0xE9}), 850));   // mixed: one outside A suffices
  EXPECT_FALSE(LooksLikeOemText(kCafe850, 932));           // not in the table
  // 866 and 437 spot checks from both ends of their ranges.
  EXPECT_TRUE(LooksLikeOemText(Hex({0x84, 0xE0, 0xF7}), 866));
  // In page 866 the letters run up to 0xF7, accepted above; 0xF8 is the degree sign.
  EXPECT_FALSE(LooksLikeOemText(Hex({0xF8}), 866));
  EXPECT_TRUE(LooksLikeOemText(Hex({0xA5}), 437));
  // 0xEC is the infinity sign in page 437, whereas 0xA5 above is the letter Ñ.
  EXPECT_FALSE(LooksLikeOemText(Hex({0xEC}), 437));
}

// ---- Sizes, offsets, Zip64 and versions ------------------------------------------------------

TEST(ZipItem, Zip64FieldFollowsTheOverflowingValues) {
  TSvZipItem item;
  item.SetCompressionMethod(8);
  EXPECT_EQ(item.VersionNeededToExtract(), 20);
  // 2^32 is one more than 32 bits can hold. The setter itself must create the Zip64 field, put the
  // escape value in the 32-bit field and raise the version to 45.
  item.SetCompressedSize(0x100000000);
  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(item.ExtraField().Get(kExtraZip64, data, size));
  // Only values that overflow go into the field: one 64-bit size, with no room kept for the
  // others.
  EXPECT_EQ(size, 8);
  EXPECT_EQ(U64At(std::vector<uint8_t>(data, data + 8), 0), 0x100000000u);
  EXPECT_EQ(item.ItemInfo().FCompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(item.VersionNeededToExtract(), 45);
  EXPECT_EQ(item.VersionMadeBy() & 0xFF, 45);
  // The upkeep works in both directions. A small size removes the field again and takes the
  // version back to the 20 that deflate needs.
  item.SetCompressedSize(10);
  EXPECT_FALSE(item.ExtraField().Has(kExtraZip64));
  EXPECT_EQ(item.ItemInfo().FCompressedSize, 10u);
  EXPECT_EQ(item.VersionNeededToExtract(), 20);

  // All four, in order, each at its inclusive threshold.
  item.SetUncompressedSize(0xFFFFFFFF);
  // The escape value cannot stand for itself, so a size of exactly 0xFFFFFFFF must move to the
  // Zip64 field, as must disk number 0xFFFF.
  item.SetCompressedSize(0x1FFFFFFFF);
  item.SetRelativeOffset(0x2FFFFFFFF);
  item.SetDiskNumberStart(0xFFFF);
  ASSERT_TRUE(item.ExtraField().Get(kExtraZip64, data, size));
  // Three 64-bit values and the 32-bit disk number: 3 * 8 + 4 = 28. The order is uncompressed
  // size, compressed size, offset, disk, and it matters because the entries carry no tags.
  ASSERT_EQ(size, 28);
  const std::vector<uint8_t> v(data, data + size);
  EXPECT_EQ(U64At(v, 0), 0xFFFFFFFFu);
  EXPECT_EQ(U64At(v, 8), 0x1FFFFFFFFu);
  EXPECT_EQ(U64At(v, 16), 0x2FFFFFFFFu);
  EXPECT_EQ(U32At(v, 24), 0xFFFFu);
  EXPECT_EQ(item.ItemInfo().FDiskNumberStart, 0xFFFF);
  // One below the threshold fits in 16 bits again, so the disk number leaves the field, which
  // shrinks from 28 to 24 bytes.
  item.SetDiskNumberStart(0xFFFE);
  EXPECT_EQ(item.ItemInfo().FDiskNumberStart, 0xFFFE);
  ASSERT_TRUE(item.ExtraField().Get(kExtraZip64, data, size));
  EXPECT_EQ(size, 24);

  // Loading recovers the full values.
  item.SetFileName(u"big.bin");
  const auto loaded = Reloaded(item);
  // The getters return the full values, while ItemInfo keeps the escaped 32-bit ones. After
  // loading, the sizes and the offset can only come from the Zip64 field, and the disk number from
  // the header.
  EXPECT_EQ(loaded->UncompressedSize(), 0xFFFFFFFF);
  EXPECT_EQ(loaded->CompressedSize(), 0x1FFFFFFFF);
  EXPECT_EQ(loaded->RelativeOffset(), 0x2FFFFFFFF);
  EXPECT_EQ(loaded->DiskNumberStart(), 0xFFFEu);
}

TEST(ZipItem, ShortZip64FieldRaisesReadError) {
  // Built as a bare header, because an item's setters would keep the Zip64 field in step with its
  // sizes. Two escaped sizes call for 16 bytes and the field has 8, so loading must fail instead
  // of taking the escape value as a size.
  TSvZipDirectoryFileHeader h;
  h.FCompressedSize = 0xFFFFFFFF;
  h.FUncompressedSize = 0xFFFFFFFF;
  const uint8_t eight[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  h.FExtraField.Put(kExtraZip64, eight, 8);  // room for one of the two values
  TMemoryStream s;
  h.SaveToStream(s);
  s.SetPosition(0);
  TSvZipItem item;
  EXPECT_THROW(item.LoadFromStream(s), EReadError);
}

TEST(ZipItem, VersionsFollowMethodFlagAndKind) {
  struct Case {
    const char* label;
    uint16_t method, flag;
    uint32_t attr;
    const char16_t* name;
    uint16_t needed;
  };
  const Case cases[] = {
      {"stored file", 0, 0, 0x20, u"a.txt", 10},
      {"deflated file", 8, 0, 0x20, u"a.txt", 20},
      {"encrypted stored file", 0, kFlagEncrypted | kFlagDataDescriptor, 0x20, u"a.txt", 20},
      {"folder by attribute", 0, 0, 0x10, u"a", 20},
      {"folder by name", 0, 0, 0, u"a/", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TSvZipItem item;
    // The name goes first because SetFileName also chooses a host; the explicit host set below
    // would otherwise be overwritten.
    item.SetFileName(c.name);
    item.SetExternalFileAttributes(c.attr);
    item.SetHostSystem(11);
    item.SetCompressionMethod(c.method);
    item.SetGeneralPurposeBitFlag(c.flag);
    EXPECT_EQ(item.VersionNeededToExtract(), c.needed);
    // The made-by version does not drop below 20, even for the stored file that needs only 10.
    // With host 11 the value is 0x0B14.
    EXPECT_EQ(item.VersionMadeBy(), (11 << 8) | 20);
  }
  TSvZipItem item;
  // The top bit of the host is dropped: 0x8B becomes 0x0B. The low byte is 0 because no version
  // has been refreshed on this new item.
  item.SetHostSystem(0x8B);
  EXPECT_EQ(item.VersionMadeBy(), 0x0B00);
}

TEST(ZipItem, DirectoriesAndNativeAttributes) {
  TSvZipItem item;
  item.SetFileName(u"folder/");
  EXPECT_TRUE(item.IsDirectory());
  item.SetFileName(u"folder");
  EXPECT_FALSE(item.IsDirectory());
  // Either sign is enough to make a folder: the trailing slash or attribute bit 0x10. Here the
  // name has no slash.
  item.SetExternalFileAttributes(0x10);
  EXPECT_TRUE(item.IsDirectory());

  // Small values are DOS attributes already and pass unchanged, here read-only and archive.
  item.SetExternalFileAttributes(0x21);
  EXPECT_EQ(item.NativeFileAttributes(), 0x21u);
  // The high half is 0x40000 >> 16 = 4, and the low half 0x27 is disregarded.
  item.SetExternalFileAttributes(0x40000 | 0x27);  // above 0x1FFFF: a Unix mode in the high half
  EXPECT_EQ(item.NativeFileAttributes(), 0x01u);   // mode 04: no owner write, not a folder
  item.SetHostSystem(3);
  // Mode 040755 is a directory whose owner may write, which gives the folder bit without
  // read-only.
  item.SetExternalFileAttributes((040755u << 16) | 0x10);
  EXPECT_EQ(item.NativeFileAttributes(), 0x10u);
  // Mode 0100444 is a regular file without the owner's write bit 0200, hence read-only.
  item.SetExternalFileAttributes(0100444u << 16);
  EXPECT_EQ(item.NativeFileAttributes(), 0x01u);
}

// ---- Records ---------------------------------------------------------------------------------

TEST(ZipItem, LocalHeaderCarriesSizesAndTheCentralUnicodeFields) {
  TCodePageOverride pair("1252,850");
  TSvZipItem item;
  item.SetFileName(u"café.txt");
  item.SetCompressionMethod(8);
  item.SetGeneralPurposeBitFlag(kFlagEncrypted | kFlagDataDescriptor);
  item.SetLastModFileTime(0x1234);
  item.SetLastModFileDate(0x5678);
  item.SetCRC32(0xDEADBEEF);
  item.SetUncompressedSize(1000);
  item.SetCompressedSize(512);
  // The local extra field starts with three entries that meet different fates: an ID the item does
  // not manage survives, and the other two are dropped from the written header.
  item.LFHExtraField().Put(0xCAFE, "keep", 4);
  item.LFHExtraField().Put(kExtraForeignUnicodeName, "gone", 4);  // the central field lacks it
  item.LFHExtraField().Put(kExtraZip64, "12345678", 8);           // small sizes: dropped

  TMemoryStream s;
  item.WriteLocalHeader(s);
  s.SetPosition(0);
  TSvZipLocalFileHeader local;
  local.LoadFromStream(s);
  EXPECT_EQ(local.FVersionNeededToExtract, 20);
  EXPECT_EQ(local.FGeneralPurposeBitFlag, kFlagEncrypted | kFlagDataDescriptor);
  EXPECT_EQ(local.FCompressionMethod, 8);
  EXPECT_EQ(local.FLastModFileTime, 0x1234);
  EXPECT_EQ(local.FLastModFileDate, 0x5678);
  EXPECT_EQ(local.FCRC32, 0xDEADBEEF);  // the real CRC, even with a data descriptor
  EXPECT_EQ(local.FCompressedSize, 512u);
  EXPECT_EQ(local.FUncompressedSize, 1000u);
  EXPECT_EQ(local.FFileName, item.RawFileName());
  // The surviving 0xCAFE entry plus the Unicode Path taken over from the central field, which
  // "café.txt" received because it is not ASCII.
  EXPECT_EQ(local.FExtraField.Count(), 2);
  EXPECT_EQ(local.FExtraField.GetID(0), 0xCAFE);
  EXPECT_EQ(local.FExtraField.GetID(1), kExtraUnicodePath);
  EXPECT_FALSE(item.LFHExtraField().Has(kExtraUnicodePath));  // the item's own field is untouched

  // Exactly 0xFFFFFFFF already needs the Zip64 form.
  item.SetUncompressedSize(0xFFFFFFFF);
  TMemoryStream big;
  item.WriteLocalHeader(big);
  big.SetPosition(0);
  local.LoadFromStream(big);
  EXPECT_EQ(local.FCompressedSize, 0xFFFFFFFFu);
  EXPECT_EQ(local.FUncompressedSize, 0xFFFFFFFFu);
  const uint8_t* data;
  uint16_t size;
  ASSERT_TRUE(local.FExtraField.Get(kExtraZip64, data, size));
  // The local form holds both sizes even though only one overflowed, so the compressed size is
  // escaped too and its 512 stands second. The central field, by contrast, lists just the
  // overflowing values.
  ASSERT_EQ(size, 16);
  const std::vector<uint8_t> v(data, data + 16);
  EXPECT_EQ(U64At(v, 0), 0xFFFFFFFFu);
  EXPECT_EQ(U64At(v, 8), 512u);
}

TEST(ZipItem, CentralHeaderAndDescriptor) {
  TSvZipItem item;
  item.SetFileName(u"a.txt");
  item.SetCompressionMethod(8);
  item.SetCRC32(0x01020304);
  item.SetCompressedSize(0x100000000);
  item.SetUncompressedSize(0x200000000);
  item.SetExternalFileAttributes(0x20);
  item.SetRelativeOffset(77);
  TMemoryStream central;
  item.WriteCentralHeader(central);
  const std::vector<uint8_t> b = BytesOf(central);
  EXPECT_EQ(U32At(b, 0), kCentralFileHeaderSignature);
  EXPECT_EQ(U16At(b, 4), 45);  // host 0, version 45
  EXPECT_EQ(U16At(b, 6), 45);
  EXPECT_EQ(U32At(b, 20), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(b, 24), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(b, 38), 0x20u);
  // The offset fits, so it stays in its 32-bit place although both sizes are escaped; each value
  // is judged on its own.
  EXPECT_EQ(U32At(b, 42), 77u);

  TMemoryStream d;
  item.WriteDataDescriptor(d);
  const std::vector<uint8_t> dd = BytesOf(d);
  // Signature and CRC take 4 bytes each and the sizes 8 each, 24 in total; with 32-bit sizes it
  // would be 16. The compressed size comes first here, the reverse of the Zip64 extra field.
  ASSERT_EQ(dd.size(), 24u);
  EXPECT_EQ(U32At(dd, 4), 0x01020304u);
  EXPECT_EQ(U64At(dd, 8), 0x100000000u);
  EXPECT_EQ(U64At(dd, 16), 0x200000000u);
}

// Independent readers list the names of an archive whose entries come from our item writers.
TEST(ZipItem, OtherReadersRecoverTheStoredNames) {
  if (!HaveTool("bsdtar")) GTEST_SKIP() << "bsdtar not available";
  for (const char* pairName : {"932,932", "1252,850", "65001,65001"}) {
    SCOPED_TRACE(pairName);
    TCodePageOverride pair(pairName);
    const char* names[] = {"資料/報告.txt", "café.txt", "€uro.txt", "plain.txt", "한국어.txt"};
    TMemoryStream zip;
    std::vector<std::unique_ptr<TSvZipItem>> items;
    for (const char* n : names) {
      auto item = std::make_unique<TSvZipItem>();
      item->SetFileName(U16(n));
      item->SetCompressionMethod(0);
      item->SetRelativeOffset(zip.Position());
      item->WriteLocalHeader(zip);
      items.push_back(std::move(item));
    }
    TSvZipDirectoryFileFooter footer;
    footer.FDirectoryOffset = zip.Position();
    for (const auto& item : items) item->WriteCentralHeader(zip);
    footer.FDirectorySize = zip.Position() - footer.FDirectoryOffset;
    footer.FEntriesOnDisk = footer.FTotalEntries = static_cast<int64_t>(items.size());
    footer.SaveToStream(zip, -1);
    TempDir dir;
    WriteFile(dir.Path() / "names.zip", BytesOf(zip));
    std::string listing;
    ASSERT_EQ(RunCommand("LC_ALL=C.UTF-8 bsdtar -tf '" + (dir.Path() / "names.zip").string() + "'",
                         &listing),
              0);
    std::string expected;
    for (const char* n : names) expected += std::string(n) + "\n";
    EXPECT_EQ(listing, expected);
  }
}
