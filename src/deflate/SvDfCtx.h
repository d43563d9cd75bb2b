// The encoder's working memory (`TSvDeflateContext`), kept from one Deflate call to the next,
// and a pool of contexts for callers that compress on several threads.
//
// A call needs about 1 MiB: the input window's buffer and match-finder tables, one block's
// tokens, the bit writer's buffer, a buffer for stored blocks and the code tables of a dynamic
// block. Allocating and clearing that for every call costs more than compressing a small file,
// so a caller that compresses many inputs keeps one context per thread and hands it to every
// call; a new input then starts without an allocation and without clearing any table.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "deflate/SvDfHufD.h"
#include "deflate/SvDfInW.h"

class TSvDeflateContext {
 public:
  // Bytes of the buffer for stored blocks: one block of at most 65535 bytes.
  static constexpr size_t kStoredBufferSize = 65536;

  TSvDeflateContext();
  TSvDeflateContext(const TSvDeflateContext&) = delete;
  TSvDeflateContext& operator=(const TSvDeflateContext&) = delete;

  // The parts, for the encoder; one call at a time may use them.
  TSvDfInputWindow::TMemory& WindowMemory() { return FWindow; }
  uint32_t* Tokens() { return FTokens.get(); }          // TSvDfLZStream::kTokenCapacity
  uint8_t* BitBuffer() { return FBitBuffer.get(); }     // TSvDfOutBitStream::kBufferBytes
  uint8_t* StoredBuffer() { return FStoredBuffer.get(); }  // kStoredBufferSize
  TSvDfDecodeHuffmanTree& CodeLengthTree() { return FCodeLengthTree; }
  TSvDfDecodeHuffmanTree& LiteralTree() { return FLiteralTree; }
  // The distance code of Deflate (30 symbols) or of its 64 KiB variant (32).
  TSvDfDecodeHuffmanTree& DistanceTree(bool aDeflate64) {
    return aDeflate64 ? FDistanceTree64 : FDistanceTree;
  }

 private:
  TSvDfInputWindow::TMemory FWindow;
  std::unique_ptr<uint32_t[]> FTokens;
  std::unique_ptr<uint8_t[]> FBitBuffer;
  std::unique_ptr<uint8_t[]> FStoredBuffer;
  TSvDfDecodeHuffmanTree FCodeLengthTree;
  TSvDfDecodeHuffmanTree FLiteralTree;
  TSvDfDecodeHuffmanTree FDistanceTree;
  TSvDfDecodeHuffmanTree FDistanceTree64;
};

// Contexts for whichever threads compress at the moment: a thread leases one for a call (or a
// run of calls) and gives it back, so that the pool holds as many contexts as threads ever
// compressed at once, each reused. Leasing is thread-safe; the pool must outlive its leases.
class TSvDeflateContextPool {
 public:
  class TLease {
   public:
    TLease(TLease&& aOther) noexcept
        : FPool(aOther.FPool), FContext(std::move(aOther.FContext)) {}
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    TLease& operator=(TLease&&) = delete;
    ~TLease() {
      if (FContext) FPool->GiveBack(std::move(FContext));
    }
    TSvDeflateContext& operator*() const { return *FContext; }
    TSvDeflateContext* operator->() const { return FContext.get(); }

   private:
    friend class TSvDeflateContextPool;
    TLease(TSvDeflateContextPool* aPool, std::unique_ptr<TSvDeflateContext> aContext)
        : FPool(aPool), FContext(std::move(aContext)) {}
    TSvDeflateContextPool* FPool;
    std::unique_ptr<TSvDeflateContext> FContext;
  };

  TSvDeflateContextPool() = default;
  TSvDeflateContextPool(const TSvDeflateContextPool&) = delete;
  TSvDeflateContextPool& operator=(const TSvDeflateContextPool&) = delete;

  // An idle context, or a new one when all are leased.
  TLease Acquire();
  // Contexts the pool holds while none is leased.
  size_t IdleCount();

 private:
  void GiveBack(std::unique_ptr<TSvDeflateContext> aContext);

  std::mutex FLock;
  std::vector<std::unique_ptr<TSvDeflateContext>> FIdle;
};
