// The processors of the process's affinity mask.
#include "platform/Processors.h"

#include <bit>

#include "platform/win32/Win32.h"

unsigned AvailableProcessors() {
  static const unsigned processors = [] {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
      return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
  }();
  return processors > 0 ? processors : 1u;
}
