// A preloaded library that counts the threads of a process: every thread started through
// pthread_create counts while its start routine runs, the main thread always. At exit the most
// that ran at once is written to the file SV_THREAD_PEAK_FILE names (nothing without it).
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {

std::atomic<int> gLive{1};
std::atomic<int> gPeak{1};

struct TStart {
  void* (*Routine)(void*);
  void* Argument;
};

void* Counted(void* start) {
  const TStart s = *static_cast<TStart*>(start);
  delete static_cast<TStart*>(start);
  const int live = ++gLive;
  for (int peak = gPeak.load(); live > peak && !gPeak.compare_exchange_weak(peak, live);) {
  }
  void* result = s.Routine(s.Argument);
  --gLive;
  return result;
}

__attribute__((destructor)) void WritePeak() {
  const char* file = getenv("SV_THREAD_PEAK_FILE");
  if (!file || !*file) return;
  if (FILE* out = fopen(file, "w")) {
    fprintf(out, "%d\n", gPeak.load());
    fclose(out);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*routine)(void*), void* argument) {
  using TCreate = int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static TCreate* real = reinterpret_cast<TCreate*>(dlsym(RTLD_NEXT, "pthread_create"));
  auto* start = new TStart{routine, argument};
  const int rc = real(thread, attr, Counted, start);
  if (rc != 0) delete start;
  return rc;
}
