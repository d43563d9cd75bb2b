// Helpers of the ZIP archive tests: an archive set up as the zipper sets it up, a walker that
// takes a written archive apart record by record on its own (without the engine's readers),
// and the independent readers (Python's zipfile, Info-ZIP unzip, 7-Zip) as oracles.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ZipTestSupport.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipPrc.h"

namespace zip_arc_test {

using namespace zip_test;

inline std::u16string EnginePath(const fs::path& p) { return test_support::EngineOf(p.string()); }

// A new, empty archive file with an archive attached, configured as the zipper does it: the
// item compressor as insert helpers, strip-drive and remove-dots, `base` as base directory.
inline std::unique_ptr<TSvZipArchive> CreateArchive(const fs::path& file, const fs::path& base,
                                                    const std::string& password = "") {
  auto a = std::make_unique<TSvZipArchive>(EnginePath(file), fmCreate);
  a->InsertHelper = CompressFileItem;
  a->InsertFromStreamHelper = CompressStreamItem;
  a->SetBaseDirectory(EnginePath(base));
  a->SetStoreOptions({soStripDrive, soRemoveDots});
  a->SetPassword(password);
  return a;
}

// An existing archive file opened and read, ready to be changed and saved.
inline std::unique_ptr<TSvZipArchive> OpenArchive(const fs::path& file, const fs::path& base,
                                                  uint16_t mode = fmOpenReadWrite) {
  auto a = std::make_unique<TSvZipArchive>(EnginePath(file), mode);
  a->InsertHelper = CompressFileItem;
  a->InsertFromStreamHelper = CompressStreamItem;
  a->SetBaseDirectory(EnginePath(base));
  a->SetStoreOptions({soStripDrive, soRemoveDots});
  a->Load();
  return a;
}

// Many empty items without touching the disk: the insert helper stores nothing.
inline void AddEmptyItems(TSvZipArchive& archive, int count) {
  archive.InsertHelper = [](TSvZipArchive*, TSvZipItem* item, TStream*) {
    item->SetUncompressedSize(0);
    item->SetCompressedSize(0);
    item->SetCRC32(0);
    item->SetCompressionMethod(0);
  };
  char name[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "e%05d", i);
    archive.Add(archive.CreateItem(Utf8ToU16(name)));
  }
}

// ---- An archive taken apart without the engine ------------------------------------------------

struct TEntryView {
  std::string name;
  uint16_t flag = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localOffset = 0;
  uint64_t dataOffset = 0;     // first byte after the local header
  bool hasDescriptor = false;  // a data descriptor follows the data
  uint64_t end = 0;            // first byte after the data (and descriptor)
};

struct TArchiveView {
  std::vector<TEntryView> entries;
  uint64_t directoryOffset = 0;
  uint64_t directorySize = 0;
  uint64_t totalEntries = 0;
  uint16_t endEntriesOnDisk = 0;  // the 16-bit fields of the end record as written
  uint16_t endTotalEntries = 0;
  uint16_t endDisk = 0;
  uint16_t endStartDisk = 0;
  bool zip64 = false;
  size_t endRecord = 0;
};

// The 8-byte values of a central Zip64 sub-field, in the order of the escaped header fields.
inline void ApplyZip64(const std::vector<uint8_t>& b, size_t extra, size_t extraLength,
                       TEntryView& e, bool offsetEscaped) {
  size_t p = extra;
  while (p + 4 <= extra + extraLength) {
    const uint16_t id = U16At(b, p);
    const uint16_t size = U16At(b, p + 2);
    if (id == 0x0001) {
      size_t q = p + 4;
      if (e.uncompressedSize == 0xFFFFFFFF) e.uncompressedSize = U64At(b, q), q += 8;
      if (e.compressedSize == 0xFFFFFFFF) e.compressedSize = U64At(b, q), q += 8;
      if (offsetEscaped) e.localOffset = U64At(b, q);
      return;
    }
    p += 4 + size;
  }
}

// Walks an archive without comment: end record (and Zip64 tail), every central header, and each
// entry's local header, data and descriptor. Structural faults are reported as test failures;
// `ownWriter` adds the rules of this engine's writer (real CRC and sizes in every local header).
inline TArchiveView ParseArchive(const std::vector<uint8_t>& b, bool ownWriter = true) {
  TArchiveView v;
  if (b.size() < 22) {
    ADD_FAILURE() << "archive of " << b.size() << " bytes has no end record";
    return v;
  }
  v.endRecord = b.size() - 22;
  EXPECT_EQ(U32At(b, v.endRecord), 0x06054B50u) << "end record signature";
  EXPECT_EQ(U16At(b, v.endRecord + 20), 0) << "comment length";
  v.endDisk = U16At(b, v.endRecord + 4);
  v.endStartDisk = U16At(b, v.endRecord + 6);
  v.endEntriesOnDisk = U16At(b, v.endRecord + 8);
  v.endTotalEntries = U16At(b, v.endRecord + 10);
  v.totalEntries = v.endTotalEntries;
  v.directorySize = U32At(b, v.endRecord + 12);
  v.directoryOffset = U32At(b, v.endRecord + 16);
  if (v.endRecord >= 20 && U32At(b, v.endRecord - 20) == 0x07064B50) {
    v.zip64 = true;
    const uint64_t z = U64At(b, v.endRecord - 20 + 8);
    EXPECT_EQ(z, v.endRecord - 20 - 56) << "locator points at the Zip64 record before it";
    EXPECT_EQ(U32At(b, z), 0x06064B50u) << "Zip64 record signature";
    EXPECT_EQ(U64At(b, z + 4), 44u) << "Zip64 record remaining size";
    v.totalEntries = U64At(b, z + 32);
    v.directorySize = U64At(b, z + 40);
    v.directoryOffset = U64At(b, z + 48);
  }
  size_t p = v.directoryOffset;
  for (uint64_t i = 0; i < v.totalEntries; ++i) {
    if (p + 46 > b.size() || U32At(b, p) != 0x02014B50) {
      ADD_FAILURE() << "central header " << i << " missing at " << p;
      return v;
    }
    TEntryView e;
    e.flag = U16At(b, p + 8);
    e.method = U16At(b, p + 10);
    e.crc = U32At(b, p + 16);
    e.compressedSize = U32At(b, p + 20);
    e.uncompressedSize = U32At(b, p + 24);
    const uint16_t n = U16At(b, p + 28), m = U16At(b, p + 30), k = U16At(b, p + 32);
    e.localOffset = U32At(b, p + 42);
    e.name.assign(reinterpret_cast<const char*>(&b[p + 46]), n);
    ApplyZip64(b, p + 46 + n, m, e, e.localOffset == 0xFFFFFFFF);
    p += 46 + n + m + k;

    const size_t l = e.localOffset;
    EXPECT_EQ(U32At(b, l), 0x04034B50u) << "local header of " << e.name;
    EXPECT_EQ(U16At(b, l + 6), e.flag) << "local flag of " << e.name;
    EXPECT_EQ(U16At(b, l + 8), e.method) << "local method of " << e.name;
    if (ownWriter) {
      EXPECT_EQ(U32At(b, l + 14), e.crc) << "the local header carries the real CRC of " << e.name;
    }
    if (ownWriter && e.compressedSize < 0xFFFFFFFF && e.uncompressedSize < 0xFFFFFFFF) {
      EXPECT_EQ(U32At(b, l + 18), e.compressedSize) << "local sizes of " << e.name;
      EXPECT_EQ(U32At(b, l + 22), e.uncompressedSize) << "local sizes of " << e.name;
    }
    e.dataOffset = l + 30 + U16At(b, l + 26) + U16At(b, l + 28);
    e.end = e.dataOffset + e.compressedSize;
    if (e.end + 4 <= b.size() && U32At(b, e.end) == 0x08074B50) {
      e.hasDescriptor = true;
      const bool wide = e.compressedSize >= 0xFFFFFFFF || e.uncompressedSize >= 0xFFFFFFFF;
      EXPECT_EQ(U32At(b, e.end + 4), e.crc) << "descriptor CRC of " << e.name;
      EXPECT_EQ(wide ? U64At(b, e.end + 8) : U32At(b, e.end + 8), e.compressedSize);
      EXPECT_EQ(wide ? U64At(b, e.end + 16) : U32At(b, e.end + 12), e.uncompressedSize);
      e.end += wide ? 24 : 16;
    }
    v.entries.push_back(e);
  }
  EXPECT_EQ(p, v.directoryOffset + v.directorySize) << "directory size";
  return v;
}

// Every entry's local header is followed directly by its data, at most one descriptor and the
// next entry (or the central directory): nothing is written twice, nothing left in between.
inline void ExpectContiguous(const TArchiveView& v, uint64_t firstOffset = 0) {
  uint64_t at = firstOffset;
  for (const TEntryView& e : v.entries) {
    EXPECT_EQ(e.localOffset, at) << "entry " << e.name << " does not follow the previous one";
    at = e.end;
  }
  EXPECT_EQ(v.directoryOffset, at) << "the central directory follows the last entry";
}

// ---- Independent readers ----------------------------------------------------------------------

inline std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
  return h;
}

// Python's zipfile: names (UTF-8) and contents of every member, in directory order. The bool
// is false when Python failed (its output is in `error`).
inline bool PythonRead(const fs::path& zip, const std::string& password,
                       std::vector<std::pair<std::string, std::vector<uint8_t>>>& members,
                       std::string& error, const char* nameEncoding = nullptr) {
  const fs::path out = zip.string() + ".py";
  fs::create_directories(out);
  const std::string encoding =
      nameEncoding ? std::string(", metadata_encoding='") + nameEncoding + "'" : "";
  const std::string script =
      "import sys,zipfile\n"
      "z=zipfile.ZipFile(sys.argv[1]" +
      encoding +
      ")\n"
      "pw=bytes.fromhex(sys.argv[3]) or None\n"
      "for i,info in enumerate(z.infolist()):\n"
      "  open(sys.argv[2]+'/'+str(i),'wb').write(z.read(info,pwd=pw))\n"
      "  print(info.filename.encode('utf-8').hex())\n";
  std::string output;
  const int rc = RunCommand("python3 -c \"" + script + "\" '" + zip.string() + "' '" +
                                out.string() + "' '" + Hex(password) + "' 2>&1",
                            &output);
  if (rc != 0) {
    error = output;
    return false;
  }
  members.clear();
  size_t start = 0;
  for (size_t i = 0; start < output.size(); ++i) {
    const size_t nl = output.find('\n', start);
    const std::string hex = output.substr(start, nl - start);
    std::string name;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
      name += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
    members.emplace_back(name, ReadFile(out / std::to_string(i)));
    start = nl == std::string::npos ? output.size() : nl + 1;
  }
  return true;
}

// "7zz" in Debian's 7zip package, "7z" elsewhere; empty when neither is installed.
inline std::string SevenZip() { return test_support::FindTool({"7zz", "7z"}).value_or(""); }

}  // namespace zip_arc_test
