// Archive type detection and the end-of-central-directory search.
//
// The search reads the tail of the file in growing windows (512 bytes, doubling up to 64 KiB,
// consecutive windows overlapping by 22 bytes so a record is never cut) and takes the record
// nearest the end whose comment fits in the bytes after it. A record can begin at most
// 22 + 65535 bytes before the end (its comment length is 16 bits), so the search stops once
// no later window can hold such a record: a damaged or hostile file of any size is rejected
// after reading at most about 128 KiB, as the common ZIP readers do.
#include "zip/SvArcDetect.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipTyp.h"

namespace {

constexpr uint32_t kElfSignature = 0x464C457F;  // 7F 45 4C 46
constexpr uint16_t kMzSignature = 0x5A4D;       // "MZ"
// Record start to end of file: the record and the longest comment.
constexpr int64_t kMaxRecordDistance = kEndOfCentralDirSize + kMaxFieldLength;
constexpr int32_t kFirstWindow = 512;
constexpr int32_t kLargestWindow = 65536;

// Restores a stream's position when it goes out of scope.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream& s) : FStream(s), FPosition(s.Position()) {}
  ~TPositionKeeper() { FStream.SetPosition(FPosition); }

 private:
  TStream& FStream;
  int64_t FPosition;
};

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }

}  // namespace

TSvArchiveType ArchiveTypeFromExtension(const std::u16string& fileName) {
  const size_t lastSep = fileName.find_last_of(u"\\/:");
  const size_t dot = fileName.rfind(u'.');
  if (dot == std::u16string::npos || (lastSep != std::u16string::npos && dot < lastSep))
    return atUnknown;
  std::u16string ext = fileName.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), AsciiUpper);
  static const struct {
    const char16_t* ext;
    TSvArchiveType type;
  } kTable[] = {
      {u".ZIP", atZip},   {u".JAR", atZip},        {u".EXE", atSelfExtZip},
      {u".TAR", atTar},   {u".GZ", atGzip},        {u".TGZ", atGzippedTar},
      {u".CAB", atCab},   {u".BZ2", atBzip2},      {u".TBZ", atBzippedTar},
  };
  for (const auto& e : kTable)
    if (ext == e.ext) return e.type;
  return atUnknown;
}

int64_t FindEndOfCentralDirectory(TStream& stream) {
  const int64_t start = stream.Position();
  uint8_t record[kEndOfCentralDirSize];

  // Fast path: an archive without comment ends with its end record.
  int64_t p = stream.Seek(-kEndOfCentralDirSize, TSeekOrigin::End);
  if (p >= 0) {
    stream.ReadBuffer(record, kEndOfCentralDirSize);
    const TSvZipEndRecordFields fields = ReadEndRecordFields(record);
    if (fields.Signature == kEndOfCentralDirSignature && fields.CommentLength == 0) {
      stream.SetPosition(p);
      return p;
    }
  }

  int32_t window = kFirstWindow;
  int32_t offset = -window;  // start of the window, counted back from the end
  bool last = false;
  std::vector<uint8_t> buffer(window);
  for (;;) {
    p = stream.Seek(offset, TSeekOrigin::End);
    if (p <= 0) {
      p = stream.Seek(0, TSeekOrigin::Beginning);
      last = true;
    }
    const auto n = static_cast<int64_t>(ReadUpTo(stream, buffer.data(), buffer.size()));
    if (n < kEndOfCentralDirSize) return -1;
    for (int64_t k = n - kEndOfCentralDirSize; k >= 0; --k) {
      if (LoadLe32(&buffer[k]) != kEndOfCentralDirSignature) continue;
      const int32_t room = -offset - static_cast<int32_t>(k) - kEndOfCentralDirSize;
      if (ReadEndRecordFields(&buffer[k]).CommentLength <= room) {
        stream.SetPosition(p + k);
        return p + k;
      }
      break;  // the nearest candidate does not fit: this window has no match
    }
    if (window < kLargestWindow) {
      window = std::min(window * 2, kLargestWindow);
      buffer.assign(window, 0);
    }
    offset -= window - kEndOfCentralDirSize;
    // No record can start further back than its maximal comment allows.
    if (last || -offset - window + kEndOfCentralDirSize > kMaxRecordDistance) {
      stream.SetPosition(start);
      return -1;
    }
  }
}

TSvArchiveType ProbeZip(TStream& stream) {
  TPositionKeeper keep(stream);
  stream.SetPosition(0);
  uint8_t head[4];
  if (ReadUpTo(stream, head, 4) == 4 && LoadLe32(head) == kSpanningSignature) return atSpannedZip;
  try {
    const int64_t pos = FindEndOfCentralDirectory(stream);
    if (pos == -1) return atUnknown;
    uint8_t record[kEndOfCentralDirSize];
    stream.SetPosition(pos);
    stream.ReadBuffer(record, kEndOfCentralDirSize);
    const TSvZipEndRecordFields fields = ReadEndRecordFields(record);
    if (fields.Signature != kEndOfCentralDirSignature) return atUnknown;
    return fields.DiskNumber == 0 ? atZip : atSpannedZip;
  } catch (const EReadError&) {
    return atUnknown;
  }
}

bool IsExecutableHead(const uint8_t* head, size_t count) {
  return (count >= 4 && LoadLe32(head) == kElfSignature) ||
         (count >= 2 && LoadLe16(head) == kMzSignature);
}

TSvArchiveType ProbeSelfExtracting(TStream& stream) {
  TPositionKeeper keep(stream);
  stream.SetPosition(0);
  uint8_t head[4];
  const bool executable = IsExecutableHead(head, ReadUpTo(stream, head, 4));
  const TSvArchiveType zip = ProbeZip(stream);
  return executable && zip == atZip ? atSelfExtZip : atUnknown;
}

TSvArchiveType ProbeTar(TStream&) { return atUnknown; }
TSvArchiveType ProbeGzip(TStream&) { return atUnknown; }
TSvArchiveType ProbeBzip2(TStream&) { return atUnknown; }
TSvArchiveType ProbeCab(TStream&) { return atUnknown; }

TSvArchiveType DetectStreamType(TStream& stream) {
  for (auto probe : {ProbeSelfExtracting, ProbeZip, ProbeTar, ProbeGzip, ProbeBzip2, ProbeCab}) {
    const TSvArchiveType t = probe(stream);
    if (t != atUnknown) return t;
  }
  return atUnknown;
}

TSvArchiveType DetectArchiveType(const std::u16string& fileName, TSvArchiveType assertType) {
  TSvArchiveType type = assertType;
  if (type == atUnknown) type = ArchiveTypeFromExtension(fileName);
  if (!FileExists(fileName) || FileSizeOf(fileName) <= 0) return type;

  TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
  switch (type) {
    case atUnknown: return DetectStreamType(file);
    case atZip: return ProbeZip(file);
    case atSpannedZip: return type;
    case atSelfExtZip: return ProbeSelfExtracting(file);
    case atTar: return ProbeTar(file);
    case atGzip:
    case atGzippedTar: return ProbeGzip(file);
    case atCab: return ProbeCab(file);
    case atBzip2:
    case atBzippedTar: return ProbeBzip2(file);
  }
  return type;
}
