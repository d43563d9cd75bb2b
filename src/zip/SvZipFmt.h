// Constants of the ZIP file format as this system writes and reads it: record signatures and
// sizes, general purpose flag bits, method numbers, extra-field IDs, escape values and versions.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Record signatures (written little-endian: 50 4B xx yy) ----------------------------------
inline constexpr uint32_t kLocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t kCentralFileHeaderSignature = 0x02014B50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;
// A set written through the spanning writer starts with the data descriptor signature.
inline constexpr uint32_t kSpanningSignature = kDataDescriptorSignature;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;
inline constexpr uint32_t kZip64EndOfCentralDirSignature = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
// "PK00": a spanned set that ended up in one volume.
inline constexpr uint32_t kSingleVolumeMarker = 0x30304B50;

// ---- Fixed record sizes (bytes, before any variable part) ------------------------------------
inline constexpr int kLocalFileHeaderSize = 30;
inline constexpr int kCentralFileHeaderSize = 46;
inline constexpr int kDataDescriptorSize = 16;
inline constexpr int kZip64DataDescriptorSize = 24;
inline constexpr int kEndOfCentralDirSize = 22;
inline constexpr int kZip64EndOfCentralDirSize = 56;
// The Zip64 end record states the size of what follows its first 12 bytes.
inline constexpr uint64_t kZip64EndOfCentralDirRemaining = kZip64EndOfCentralDirSize - 12;
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kExtraFieldHeadSize = 4;  // ID and data size of one sub-field
inline constexpr int kEncryptionHeaderSize = 12;

// ---- General purpose bit flag ----------------------------------------------------------------
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDeflateBit1 = 0x0002;  // method 8: maximum (with bit 2: super fast)
inline constexpr uint16_t kFlagDeflateBit2 = 0x0004;  // method 8: fast (with bit 1: super fast)
inline constexpr uint16_t kFlagImplode8KDictionary = 0x0002;  // method 6
inline constexpr uint16_t kFlagImplode3Trees = 0x0004;        // method 6
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Name = 0x0800;

// ---- Compression methods ---------------------------------------------------------------------
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodImploded = 6;
inline constexpr uint16_t kMethodDeflated = 8;
// WinZip AES: the entry is encrypted, and its real method is in the 0x9901 sub-field.
inline constexpr uint16_t kMethodWinZipAes = 99;
inline constexpr uint16_t kMethodMask = 0x7F;  // the method setter keeps these bits only

// ---- Extra-field sub-fields ------------------------------------------------------------------
inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraUnicodePath = 0x7075;
// Another archiver's Unicode name field: read only, removed whenever a name is set.
inline constexpr uint16_t kExtraForeignUnicodeName = 0x554E;
inline constexpr uint8_t kUnicodePathVersion = 1;
inline constexpr int kUnicodePathHeadSize = 5;  // version byte and CRC-32 before the name
inline constexpr uint32_t kForeignUnicodeNameTag = 0x5843554E;  // "NUCX"
inline constexpr int kForeignUnicodeNameHeadSize = 8;           // tag and character count
// WinZip AES, in the local and the central header of an entry of method 99. Its data: version
// (16 bits), vendor ID (16 bits, "AE"), strength (8 bits), real compression method (16 bits).
inline constexpr uint16_t kExtraWinZipAes = 0x9901;
inline constexpr uint16_t kWinZipAesFieldSize = 7;

// ---- WinZip AES encryption -------------------------------------------------------------------
inline constexpr uint16_t kWinZipAesVersionAe1 = 1;  // the CRC field holds the real CRC-32
inline constexpr uint16_t kWinZipAesVersionAe2 = 2;  // the CRC field holds 0
inline constexpr uint16_t kWinZipAesVendor = 0x4541;  // "AE" read as a little-endian value
inline constexpr uint8_t kWinZipAesStrength128 = 1;
inline constexpr uint8_t kWinZipAesStrength192 = 2;
inline constexpr uint8_t kWinZipAesStrength256 = 3;
// The entry's data: salt (half the key's size), password verifier, encrypted data,
// authentication code (the first bytes of HMAC-SHA1 over the encrypted data).
inline constexpr int kWinZipAesVerifierSize = 2;
inline constexpr int kWinZipAesCodeSize = 10;
inline constexpr uint32_t kWinZipAesIterations = 1000;  // PBKDF2-HMAC-SHA1 rounds

// ---- Escape values: the real value lives in the Zip64 records --------------------------------
inline constexpr uint16_t kEscape16 = 0xFFFF;
inline constexpr uint32_t kEscape32 = 0xFFFFFFFF;
// Disk numbers up to this value fit the 16-bit field of a central header.
inline constexpr uint32_t kMaxDiskNumber16 = 0xFFFE;
// A size or offset for a 32-bit field: the escape value when it does not fit there (a negative
// value, seen as unsigned, does not fit either).
inline constexpr uint32_t Clamp32(uint64_t v) {
  return v < kEscape32 ? static_cast<uint32_t>(v) : kEscape32;
}

// ---- Versions and host systems ---------------------------------------------------------------
inline constexpr uint16_t kVersionStored = 10;
inline constexpr uint16_t kVersionDefault = 20;  // deflate, encryption, folders
inline constexpr uint16_t kVersionZip64 = 45;
inline constexpr uint16_t kVersionWinZipAes = 51;
inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 3;
inline constexpr uint8_t kHostNtfs = 11;

// ---- Limits of the 16-bit length fields ------------------------------------------------------
inline constexpr size_t kMaxFieldLength = 0xFFFF;
