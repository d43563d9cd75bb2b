// The encoder's working memory and the pool that leases it to threads.
#include "deflate/SvDfCtx.h"

#include <new>

#include "deflate/SvDfStrm.h"
#include "deflate/SvDfXlat.h"

TSvDeflateContext::TSvDeflateContext()
    : FTokens(std::make_unique_for_overwrite<uint32_t[]>(TSvDfLZStream::kTokenCapacity)),
      FBitBuffer(std::make_unique_for_overwrite<uint8_t[]>(TSvDfOutBitStream::kBufferBytes)),
      FStoredBuffer(std::make_unique_for_overwrite<uint8_t[]>(kStoredBufferSize)),
      FCodeLengthTree(kSvDfCodeLenSymbols, kSvDfMaxCodeLenCodeLength, huEncoding),
      FLiteralTree(kSvDfLitLenSymbols, kSvDfMaxCodeLength, huEncoding),
      FDistanceTree(kSvDfDistSymbols, kSvDfMaxCodeLength, huEncoding),
      FDistanceTree64(kSvDfDistSymbols64, kSvDfMaxCodeLength, huEncoding) {}

TSvDeflateContextPool::TLease TSvDeflateContextPool::Acquire() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FIdle.empty()) {
      std::unique_ptr<TSvDeflateContext> context = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(this, std::move(context));
    }
  }
  return TLease(this, std::make_unique<TSvDeflateContext>());
}

size_t TSvDeflateContextPool::IdleCount() {
  std::lock_guard<std::mutex> lock(FLock);
  return FIdle.size();
}

void TSvDeflateContextPool::GiveBack(std::unique_ptr<TSvDeflateContext> aContext) {
  std::lock_guard<std::mutex> lock(FLock);
  try {
    FIdle.push_back(std::move(aContext));
  } catch (const std::bad_alloc&) {
    // Without room to keep it, the context is freed; the next lease makes a new one.
  }
}
