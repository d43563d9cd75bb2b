// The encoder's options object (`TSvDeflateHelper`) with its presets, the progress callback type
// and the checksum helpers shared by the stored-only path and the input window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Progress callback: the percentage of the input consumed so far (0..100).
using TSvProgressStep = std::function<void(int32_t aPercentDone)>;

// Bits of TSvDeflateHelper::Options().
inline constexpr int32_t dfoStored = 0x00000001;        // stored blocks may be used
inline constexpr int32_t dfoStatic = 0x00000002;        // fixed-code blocks may be used
inline constexpr int32_t dfoDynamic = 0x00000004;       // dynamic-code blocks may be used
inline constexpr int32_t dfoLazyMatching = 0x00000008;  // lazy evaluation with MaxLazyLength
inline constexpr int32_t dfoDeflate64 = 0x00000010;     // the 64 KiB variant of the format
inline constexpr int32_t dfoAdler32 = 0x00000020;       // return Adler-32 instead of CRC-32
inline constexpr int32_t dfoTestOnly = 0x40000000;      // decoder only: decode without output
inline constexpr int32_t dfoBlockTypes = dfoStored | dfoStatic | dfoDynamic;
// Every block that carries input bytes is a dynamic-code block, whatever bits 0..2 allow: no
// stored and no fixed-code block gives the stream's first bytes away (a file's format header
// under a stream cipher is known plaintext otherwise; a dynamic block's header and codes depend
// on the statistics of the whole block). A block without input (the end of an empty stream) is
// a fixed-code block, and a piece of a parallel job may still end with an empty stored block
// that brings it to a byte boundary. Presets keep it; SetDynamicOnly sets it.
inline constexpr int32_t dfoDynamicOnly = 0x00000040;

// Values of a new helper.
inline constexpr int32_t kSvDfDefaultAmpleLength = 8;
inline constexpr int32_t kSvDfDefaultChainLength = 32;
inline constexpr int32_t kSvDfDefaultMaxLazyLength = 16;
inline constexpr int32_t kSvDfDefaultOptions = dfoBlockTypes | dfoLazyMatching;
inline constexpr int32_t kSvDfDefaultWindowSize = 32768;
inline constexpr int32_t kSvDfDeflate64WindowSize = 65536;
// Search limits below this are raised to it (-1, "unlimited", is kept).
inline constexpr int32_t kSvDfMinSearchLimit = 4;
// The letter PKZipOption reports once a tuning value was changed through its setter.
inline constexpr char kSvDfCustomOption = '?';

// The options of one Deflate call and the two sizes it reports back.
class TSvDeflateHelper {
 public:
  TSvDeflateHelper() = default;

  // Copies every setting field by field (no setter runs); the two result sizes are not copied.
  void Assign(const TSvDeflateHelper& aHelper);

  int32_t AmpleLength() const { return FAmpleLength; }
  void SetAmpleLength(int32_t aValue);
  int32_t ChainLength() const { return FChainLength; }
  void SetChainLength(int32_t aValue);
  int32_t MaxLazyLength() const { return FMaxLazy; }
  void SetMaxLazyLength(int32_t aValue);
  int32_t Options() const { return FOptions; }
  void SetOptions(int32_t aValue);
  // dfoDynamicOnly on its own: unlike SetOptions it keeps PKZipOption, since it restricts the
  // block types and changes no search tuning (the "n" preset's doubling still applies).
  bool DynamicOnly() const { return (FOptions & dfoDynamicOnly) != 0; }
  void SetDynamicOnly(bool aValue);
  int32_t WindowSize() const { return FWindowSize; }
  void SetWindowSize(int32_t aValue);
  // Letter of the last preset applied ("0", "2", "f", "n", "s", "x"), or "?".
  char PKZipOption() const { return FZipOption; }
  void SetPKZipOption(char aValue);
  // Applies a preset from a known starting point: "0" first, then aLetter. A setter does
  // nothing when its letter is already the current one, and a new helper reports "n" while
  // holding the defaults rather than the "n" values, so SetPKZipOption('n') alone would keep
  // the defaults. The ZIP writer configures its helpers this way.
  void ApplyPreset(char aLetter);

  const std::u16string& LogFile() const { return FLogFile; }
  void SetLogFile(const std::u16string& aValue) { FLogFile = aValue; }
  const TSvProgressStep& OnProgressStep() const { return FOnProgressStep; }
  void SetOnProgressStep(TSvProgressStep aValue) { FOnProgressStep = std::move(aValue); }

  int64_t PartialSize() const { return FPartSize; }
  void SetPartialSize(int64_t aValue) { FPartSize = aValue; }
  int64_t StreamSize() const { return FStreamSize; }
  void SetStreamSize(int64_t aValue) { FStreamSize = aValue; }
  // Results of the last Deflate call given this helper: bytes written and bytes consumed.
  int64_t CompressedSize() const { return FSizeCompressed; }
  void SetCompressedSize(int64_t aValue) { FSizeCompressed = aValue; }
  int64_t NormalSize() const { return FSizeNormal; }
  void SetNormalSize(int64_t aValue) { FSizeNormal = aValue; }

 private:
  void SetSearchLimit(int32_t& aField, int32_t aValue);

  int32_t FAmpleLength = kSvDfDefaultAmpleLength;
  int32_t FChainLength = kSvDfDefaultChainLength;
  std::u16string FLogFile;
  int32_t FMaxLazy = kSvDfDefaultMaxLazyLength;
  TSvProgressStep FOnProgressStep;
  int32_t FOptions = kSvDfDefaultOptions;
  int64_t FPartSize = 0;
  int64_t FSizeCompressed = 0;
  int64_t FSizeNormal = 0;
  int64_t FStreamSize = 0;
  int32_t FWindowSize = kSvDfDefaultWindowSize;
  char FZipOption = 'n';
};

// Adler-32 (RFC 1950) running value over a buffer; a new checksum starts at 1.
uint32_t UpdateAdler32(uint32_t aAdler, const void* aData, size_t aCount);

// The percentage `aDone` of `aTotal`, rounded to the nearest integer with halves to even.
int32_t SvDfPercent(int64_t aDone, int64_t aTotal);
