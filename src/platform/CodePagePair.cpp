// The code-page pair, the same for every host: SORVANE_CODEPAGES=ANSI,OEM when it names two code
// pages the host converts, else the host's own choice; and the pair a TCodePageScope fixes for
// its thread, read once when the outermost scope begins and answered from memory until it ends.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/CodePageHost.h"
#include "platform/CodePages.h"
#include "platform/HostEnvironment.h"

namespace {

// Plain values: nothing to destroy when the thread ends, which matters where thread-local
// storage is emulated.
thread_local int tScopeDepth = 0;
thread_local unsigned tScopeAnsi = 0;
thread_local unsigned tScopeOem = 0;

struct TPair {
  unsigned ansi, oem;
};

// The pair SORVANE_CODEPAGES names ("932,932"); nothing when it is not set, is not two numbers
// of 1 to 65535 with a comma between them, or names a code page the host does not convert.
std::optional<TPair> PairOfOverride() {
  const std::optional<std::string> setting = EnvironmentValue("SORVANE_CODEPAGES");
  if (!setting || setting->empty()) return std::nullopt;
  const char* value = setting->c_str();
  char* end = nullptr;
  const unsigned long ansi = std::strtoul(value, &end, 10);
  if (end == value || *end != ',') return std::nullopt;
  const char* second = end + 1;
  const unsigned long oem = std::strtoul(second, &end, 10);
  if (end == second || *end != '\0' || ansi == 0 || oem == 0 || ansi > 65535 || oem > 65535)
    return std::nullopt;
  const TPair pair{static_cast<unsigned>(ansi), static_cast<unsigned>(oem)};
  if (!HostHasCodePage(pair.ansi) || !HostHasCodePage(pair.oem)) return std::nullopt;
  return pair;
}

}  // namespace

void HostCodePagePair(unsigned& ansi, unsigned& oem) {
  if (const std::optional<TPair> pair = PairOfOverride()) {
    ansi = pair->ansi;
    oem = pair->oem;
    return;
  }
  HostOwnCodePagePair(ansi, oem);
}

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
