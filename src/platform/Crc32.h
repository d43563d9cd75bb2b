// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). The register form is what the
// format's routines use: UpdateCrc32Register(reg, ...) applies the table step
//   reg = Table[(reg ^ b) & 0xFF] ^ (reg >> 8)
// for every byte, without inversion before or after; a finished CRC starts the register at
// 0xFFFFFFFF and inverts it at the end. The bulk routine is the hot path of every byte archived.
#pragma once

#include <cstddef>
#include <cstdint>

// The standard 256-entry table; one copy serves the whole program.
const uint32_t* Crc32Table();

// One table step (the traditional cipher uses this).
inline uint32_t Crc32Step(uint32_t reg, uint8_t b) {
  return Crc32Table()[(reg ^ b) & 0xFF] ^ (reg >> 8);
}

// Register update over a buffer, no inversion. Uses carry-less multiplication where the CPU
// has it; the results are those of the table step in every case.
uint32_t UpdateCrc32Register(uint32_t reg, const void* data, size_t count);
// The same update through the tables only (slice-by-16), for tests and benchmarks.
uint32_t UpdateCrc32RegisterPortable(uint32_t reg, const void* data, size_t count);

// Finished CRC-32 of a buffer (start 0xFFFFFFFF, inverted at the end).
inline uint32_t Crc32Of(const void* data, size_t count) {
  return ~UpdateCrc32Register(0xFFFFFFFFu, data, count);
}

// The CRC-32 of two buffers one after the other, from the CRC-32 of each and the length of the
// second: what lets pieces of one input be checked on different threads.
uint32_t Crc32Combine(uint32_t crcFirst, uint32_t crcSecond, uint64_t lengthSecond);
