// The traditional cipher and WinZip AES-256 behind the item-encryption seam.
#include "zip/SvZipCipher.h"

#include "zip/SvZipFmt.h"
#include "zip/SvZipItem.h"
#include "zip/SvZipVerify.h"

namespace {

// ---- The traditional cipher ------------------------------------------------------------------

class TTraditionalStream : public TSvZipEncryptingStream {
 public:
  TTraditionalStream(TStream* output, uint32_t crc, const std::string& password,
                     const TSvRandomSource& random)
      : FCipher(output, crc, password, random), FKeys(FCipher.Keys()) {}

  int64_t Read(void* buffer, int64_t count) override { return FCipher.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FCipher.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FCipher.Seek(offset, origin); }
  int64_t Size() override { return FCipher.Size(); }

  void NotePart(TSvZipWrittenPart& part) override {
    part.Encrypted = true;
    part.StartKeys = FKeys;
    part.EndKeys = FKeys = FCipher.Keys();
    const std::vector<TSvZipCipherKeys>& noted = FCipher.Checkpoints();
    part.FirstCheckpoint = FTold;
    part.Checkpoints.assign(noted.begin() + static_cast<std::ptrdiff_t>(FTold), noted.end());
    FTold = noted.size();
  }
  void Stamp(TSvZipItem& item, uint16_t) override {
    item.SetGeneralPurposeBitFlag(item.GeneralPurposeBitFlag() | kFlagEncrypted);
    item.SetCipherCheckpoints(FCipher.TakeCheckpoints());
  }

 private:
  TSvDfEncryptStream FCipher;
  TSvZipCipherKeys FKeys;  // where the next part begins
  size_t FTold = 0;        // checkpoints noted in parts so far
};

class TTraditionalCipher : public TSvZipItemCipher {
 public:
  TTraditionalCipher(TSvSecret password, TSvRandomSource random)
      : FPassword(std::move(password)), FRandom(std::move(random)) {}
  TSvZipEncryption Kind() const override { return zeTraditional; }
  int64_t HeaderSize() const override { return kEncryptionHeaderSize; }
  int64_t TrailerSize() const override { return 0; }
  bool NeedsCrcFirst() const override { return true; }
  bool HidesPlaintext() const override { return true; }
  std::unique_ptr<TSvZipEncryptingStream> Start(TStream* output, uint32_t crc) const override {
    return std::make_unique<TTraditionalStream>(output, crc, FPassword.Bytes(), FRandom);
  }

 private:
  TSvSecret FPassword;
  TSvRandomSource FRandom;
};

// ---- WinZip AES-256 ---------------------------------------------------------------------------

class TAesStream : public TSvZipEncryptingStream {
 public:
  TAesStream(TStream* output, const std::string& password, const TSvRandomSource& random)
      : FCipher(output, password, random),
        FKeys(std::make_shared<const TSvZipAesWritten>(
            TSvZipAesWritten{FCipher.Keys(), FCipher.Salt()})) {}

  int64_t Read(void* buffer, int64_t count) override { return FCipher.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return FCipher.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FCipher.Seek(offset, origin); }
  int64_t Size() override { return FCipher.Size(); }

  void Finish() override { FCipher.Finish(); }
  // Counter mode needs no state from before a part: its offset is enough.
  void NotePart(TSvZipWrittenPart& part) override {
    part.Encrypted = true;
    part.AesKeys = FKeys;
  }
  void Reserve(TSvZipItem& item) override { PutWinZipAesField(item.ExtraField(), kMethodDeflated); }
  void Stamp(TSvZipItem& item, uint16_t method) override {
    // AE-2 stores no CRC-32: the check keeps the data's own.
    item.SetDataCrc32(item.CRC32());
    item.SetAesKeys(FKeys);
    StampWinZipAesItem(item, method);
  }

 private:
  TSvZipAesEncryptStream FCipher;
  std::shared_ptr<const TSvZipAesWritten> FKeys;
};

class TAesCipher : public TSvZipItemCipher {
 public:
  TAesCipher(TSvSecret password, TSvRandomSource random)
      : FPassword(std::move(password)), FRandom(std::move(random)) {}
  TSvZipEncryption Kind() const override { return zeAes256; }
  int64_t HeaderSize() const override { return static_cast<int64_t>(kSvZipAesHeaderSize); }
  int64_t TrailerSize() const override { return kWinZipAesCodeSize; }
  bool NeedsCrcFirst() const override { return false; }
  // Known plaintext tells nothing about AES keys.
  bool HidesPlaintext() const override { return false; }
  std::unique_ptr<TSvZipEncryptingStream> Start(TStream* output, uint32_t) const override {
    return std::make_unique<TAesStream>(output, FPassword.Bytes(), FRandom);
  }

 private:
  TSvSecret FPassword;
  TSvRandomSource FRandom;
};

}  // namespace

std::unique_ptr<TSvZipItemCipher> NewItemCipher(TSvZipEncryption kind, const TSvSecret& password,
                                                TSvRandomSource random) {
  if (kind == zeAes256) return std::make_unique<TAesCipher>(password, std::move(random));
  return std::make_unique<TTraditionalCipher>(password, std::move(random));
}
