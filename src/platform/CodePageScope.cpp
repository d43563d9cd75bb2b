// The code-page pair a TCodePageScope fixes for its thread, the same for every host: read from
// the host's settings once, when the outermost scope begins, and answered from memory until it
// ends.
#include "platform/CodePages.h"

namespace {

// Plain values: nothing to destroy when the thread ends, which matters where thread-local
// storage is emulated.
thread_local int tScopeDepth = 0;
thread_local unsigned tScopeAnsi = 0;
thread_local unsigned tScopeOem = 0;

}  // namespace

TCodePageScope::TCodePageScope() {
  if (tScopeDepth == 0) HostCodePagePair(tScopeAnsi, tScopeOem);
  ++tScopeDepth;
}

TCodePageScope::~TCodePageScope() { --tScopeDepth; }

unsigned AnsiCodePage() {
  if (tScopeDepth > 0) return tScopeAnsi;
  unsigned ansi = 0, oem = 0;
  HostCodePagePair(ansi, oem);
  return ansi;
}

unsigned OemCodePage() {
  if (tScopeDepth > 0) return tScopeOem;
  unsigned ansi = 0, oem = 0;
  HostCodePagePair(ansi, oem);
  return oem;
}
