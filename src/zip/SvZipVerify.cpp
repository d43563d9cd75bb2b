// Reading written entries back: local header, decryption, zlib's inflate, CRC-32 and size.
#include "zip/SvZipVerify.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/SvExcept.h"
#include "platform/Text.h"
#include "zip/SvDfCryS.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr int64_t kChunk = 256 * 1024;

// zlib's inflate over one raw Deflate stream, its state freed on every exit.
class TInflater {
 public:
  TInflater() { FOk = inflateInit2(&FZ, -MAX_WBITS) == Z_OK; }
  ~TInflater() {
    if (FOk) inflateEnd(&FZ);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  bool Ok() const { return FOk; }
  z_stream& Z() { return FZ; }

 private:
  z_stream FZ{};
  bool FOk = false;
};

}  // namespace

TSvZipVerifier::TSvZipVerifier(THandleStream& file, std::string shownName, std::string password)
    : FFile(&file), FShownName(std::move(shownName)), FPassword(std::move(password)) {
  FThread = std::thread([this] { Run(); });
}

TSvZipVerifier::TSvZipVerifier(TStream& stream, std::string shownName, std::string password)
    : FStream(&stream), FShownName(std::move(shownName)), FPassword(std::move(password)) {}

TSvZipVerifier::~TSvZipVerifier() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FClosing = true;
    FQueue.clear();
  }
  FChanged.notify_all();
  FThread.join();
}

void TSvZipVerifier::Add(const TSvZipItem& item) {
  TExpected e{item.RelativeOffset(),     item.RawFileName(),    item.FileName(),
              item.GeneralPurposeBitFlag(), item.CompressionMethod(), item.LastModFileTime(),
              item.CRC32(),              item.CompressedSize(), item.UncompressedSize()};
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailure) return;  // the archive is lost already; nothing more to learn
    FQueue.push_back(std::move(e));
  }
  FChanged.notify_all();
}

void TSvZipVerifier::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FClosing || !FQueue.empty(); });
    if (FQueue.empty()) break;  // closing with everything checked
    TExpected e = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    std::optional<std::string> fault;
    try {
      fault = Check(e);
    } catch (const std::exception& error) {
      fault = error.what();
    }
    lock.lock();
    if (fault) {
      FFailure.emplace(e.Name, *fault);
      FQueue.clear();
    }
  }
}

void TSvZipVerifier::Finish() {
  if (FThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FClosing = true;
    }
    FChanged.notify_all();
    FThread.join();
  } else if (FStream) {
    const int64_t position = FStream->Position();
    while (!FQueue.empty() && !FFailure) {
      TExpected e = std::move(FQueue.front());
      FQueue.pop_front();
      if (std::optional<std::string> fault = Check(e)) FFailure.emplace(e.Name, *fault);
    }
    FStream->SetPosition(position);
  }
  if (FFailure) throw ESvZipVerifyFailed(FShownName, U16ToUtf8(FFailure->first), FFailure->second);
}

int64_t TSvZipVerifier::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (FFile) return FFile->ReadAt(offset, buffer, count);
  FStream->SetPosition(offset);
  return static_cast<int64_t>(ReadUpTo(*FStream, buffer, static_cast<size_t>(count)));
}

std::optional<std::string> TSvZipVerifier::Check(const TExpected& e) {
  // ---- The local header, against what the central directory holds
  uint8_t head[kLocalFileHeaderSize];
  if (ReadAt(e.Offset, head, sizeof head) != sizeof head) return "its local header is cut short";
  TSvLeReader r(head, sizeof head);
  uint32_t signature = 0, crc = 0, compressed32 = 0, uncompressed32 = 0;
  uint16_t version = 0, flag = 0, method = 0, time = 0, date = 0, nameLength = 0, extraLength = 0;
  r.U32(signature);
  r.U16(version);
  r.U16(flag);
  r.U16(method);
  r.U16(time);
  r.U16(date);
  r.U32(crc);
  r.U32(compressed32);
  r.U32(uncompressed32);
  r.U16(nameLength);
  r.U16(extraLength);
  if (signature != kLocalFileHeaderSignature) return "no local header at its offset";
  if (flag != e.Flag || method != e.Method || time != e.Time)
    return "its local header differs from its central header";
  std::vector<uint8_t> variable(size_t{nameLength} + extraLength);
  if (ReadAt(e.Offset + sizeof head, variable.data(), static_cast<int64_t>(variable.size())) !=
      static_cast<int64_t>(variable.size()))
    return "its local header is cut short";
  if (std::string(variable.begin(), variable.begin() + nameLength) != e.RawName)
    return "its local header holds another name";
  int64_t compressed = compressed32, uncompressed = uncompressed32;
  TSvLeReader extra(variable.data() + nameLength, extraLength);
  uint16_t id = 0, size = 0;
  while (extra.U16(id) && extra.U16(size)) {
    if (id == kExtraZip64) {
      uint64_t v = 0;
      if (uncompressed32 == kEscape32 && extra.U64(v)) uncompressed = static_cast<int64_t>(v);
      if (compressed32 == kEscape32 && extra.U64(v)) compressed = static_cast<int64_t>(v);
      break;
    }
    extra.Skip(size);
  }
  const bool descriptor = (flag & kFlagDataDescriptor) != 0;
  if (!descriptor && (crc != e.Crc || compressed != e.CompressedSize ||
                      uncompressed != e.UncompressedSize))
    return "its local header gives another CRC-32 or size";
  if (method != kMethodStored && method != kMethodDeflated) return std::nullopt;  // not ours

  // ---- The data: decrypted, inflated, counted
  int64_t at = e.Offset + static_cast<int64_t>(sizeof head) + nameLength + extraLength;
  int64_t left = e.CompressedSize;
  TSvZipDecryptEngine cipher;
  const bool encrypted = (flag & kFlagEncrypted) != 0;
  if (encrypted) {
    if (FPassword.empty()) return "it is encrypted, but the archive has no password";
    uint8_t header[kEncryptionHeaderSize];
    if (left < kEncryptionHeaderSize || ReadAt(at, header, sizeof header) != sizeof header)
      return "its encryption header is cut short";
    const uint8_t check = descriptor ? static_cast<uint8_t>(time >> 8) : static_cast<uint8_t>(e.Crc >> 24);
    if (!cipher.Start(header, FPassword, check)) return "its encryption header does not check";
    at += kEncryptionHeaderSize;
    left -= kEncryptionHeaderSize;
  }

  TInflater inflater;
  if (method == kMethodDeflated && !inflater.Ok()) return "zlib could not start";
  // The buffers live as long as the verifier: most entries are small, and zeroing two fresh
  // buffers per entry would cost more than checking it.
  std::vector<uint8_t>& in = FIn;
  std::vector<uint8_t>& out = FOut;
  in.resize(kChunk);
  out.resize(kChunk);
  uLong sum = crc32(0L, Z_NULL, 0);
  int64_t produced = 0;
  bool ended = method == kMethodStored;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(in.size()));
    if (ReadAt(at, in.data(), n) != n) return "its data is cut short";
    at += n;
    left -= n;
    if (encrypted) cipher.DecodeBuffer(in.data(), static_cast<size_t>(n));
    if (method == kMethodStored) {
      sum = crc32(sum, in.data(), static_cast<uInt>(n));
      produced += n;
      continue;
    }
    if (ended) return "bytes follow the end of its Deflate stream";
    z_stream& z = inflater.Z();
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return std::string("its data is no valid Deflate stream (zlib: ") +
               (z.msg ? z.msg : "error " + std::to_string(rc)) + ")";
      const size_t got = out.size() - z.avail_out;
      sum = crc32(sum, out.data(), static_cast<uInt>(got));
      produced += static_cast<int64_t>(got);
      if (rc == Z_STREAM_END) {
        ended = true;
        if (z.avail_in != 0) return "bytes follow the end of its Deflate stream";
        break;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    } while (z.avail_in > 0 || z.avail_out == 0);
  }
  if (!ended) return "its Deflate stream ends early";
  if (static_cast<uint32_t>(sum) != e.Crc) return "its data does not give its CRC-32";
  if (produced != e.UncompressedSize) return "its data does not give its size";
  return std::nullopt;
}
