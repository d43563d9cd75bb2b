// A preloaded library that makes the C library report SV_FAKE_NPROC processors (get_nprocs,
// sysconf, sched_getaffinity), so that the test suite can run as if on a machine with 1 or 64 of
// them. Unset or invalid: the real answers.
#include <dlfcn.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace {

int FakeCount() {
  const char* value = getenv("SV_FAKE_NPROC");
  if (!value || !*value) return 0;
  char* end = nullptr;
  long n = strtol(value, &end, 10);
  return (*end == '\0' && n >= 1 && n <= CPU_SETSIZE) ? static_cast<int>(n) : 0;
}

template <typename F>
F* Real(const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int get_nprocs() {
  int n = FakeCount();
  if (n) return n;
  auto* real = Real<int()>("get_nprocs");
  return real ? real() : 1;
}

int get_nprocs_conf() {
  int n = FakeCount();
  if (n) return n;
  auto* real = Real<int()>("get_nprocs_conf");
  return real ? real() : 1;
}

long sysconf(int name) {
  int n = FakeCount();
  if (n && (name == _SC_NPROCESSORS_ONLN || name == _SC_NPROCESSORS_CONF)) return n;
  auto* real = Real<long(int)>("sysconf");
  return real ? real(name) : -1;
}

int sched_getaffinity(pid_t pid, size_t size, cpu_set_t* mask) {
  int n = FakeCount();
  if (n && mask && size >= sizeof(cpu_set_t)) {
    memset(mask, 0, size);
    for (int k = 0; k < n; ++k) CPU_SET_S(k, size, mask);
    return 0;
  }
  auto* real = Real<int(pid_t, size_t, cpu_set_t*)>("sched_getaffinity");
  return real ? real(pid, size, mask) : -1;
}

}  // extern "C"
