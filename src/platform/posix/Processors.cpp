// The processors of the process's affinity mask, bounded by a cgroup CPU quota.
#include "platform/Processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// CPUs in the affinity mask; 0 when it cannot be read. The mask may be larger than a cpu_set_t
// on machines with very many CPUs: it is asked again with more room.
unsigned AffinityCount() {
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t{1} << 16); cpus *= 2) {
    const size_t size = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned char> memory(size);
    auto* mask = reinterpret_cast<cpu_set_t*>(memory.data());
    if (sched_getaffinity(0, size, mask) == 0) return static_cast<unsigned>(CPU_COUNT_S(size, mask));
    if (errno != EINVAL) return 0;
  }
  return 0;
}

// The cgroup of this process on the unified hierarchy ("0::/path"), or on the cpu controller of
// the first one ("N:cpu,cpuacct:/path"); empty when none is named.
std::string CgroupPath(bool unified) {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                : ("," + controllers + ",").find(",cpu,") != std::string::npos)
      return line.substr(second + 1);
  }
  return {};
}

// CPUs a quota of `quota` per `period` microseconds grants, rounded up; 0 for no quota.
unsigned QuotaCpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<unsigned>(std::max<long long>(1, (quota + period - 1) / period));
}

// The tightest CPU quota of the process's cgroup and of every cgroup above it; 0 for none.
unsigned QuotaCount() {
  unsigned tightest = 0;
  const auto consider = [&](unsigned cpus) {
    if (cpus != 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
  };
  // Version 2: "max 100000" or "200000 100000" in cpu.max, along the path up to the root.
  if (std::string path = CgroupPath(true); !path.empty() || std::ifstream("/sys/fs/cgroup/cpu.max")) {
    for (;;) {
      std::ifstream in("/sys/fs/cgroup" + path + "/cpu.max");
      std::string quota;
      long long period = 0;
      if (in >> quota >> period && quota != "max") {
        try {
          consider(QuotaCpus(std::stoll(quota), period));
        } catch (...) {
        }
      }
      if (path.empty() || path == "/") break;
      path.erase(path.find_last_of('/'));
    }
    if (tightest != 0) return tightest;
  }
  // Version 1: cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.
  const std::string path = CgroupPath(false);
  for (const std::string root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
    for (const std::string& dir : {root + path, root}) {
      std::ifstream quotaIn(dir + "/cpu.cfs_quota_us"), periodIn(dir + "/cpu.cfs_period_us");
      long long quota = 0, period = 0;
      if (quotaIn >> quota && periodIn >> period) consider(QuotaCpus(quota, period));
    }
    if (tightest != 0) return tightest;
  }
  return tightest;
}

unsigned Count() {
  unsigned cpus = AffinityCount();
  if (cpus == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    cpus = online > 0 ? static_cast<unsigned>(online) : 1;
  }
  const unsigned quota = QuotaCount();
  if (quota != 0) cpus = std::min(cpus, quota);
  return std::max(cpus, 1u);
}

}  // namespace

unsigned AvailableProcessors() {
  // The system is asked once: these files and the mask do not change under a running save, and
  // the answer is wanted for every save.
  static const unsigned processors = Count();
  return processors;
}
