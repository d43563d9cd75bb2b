// How many processors the program may run on: the default number of threads a save uses.
#pragma once

// The processors this process may use, asked once and kept: on POSIX the CPUs of its affinity
// mask, fewer where a cgroup CPU quota allows less (cpu.max, or cpu.cfs_quota_us over
// cpu.cfs_period_us), rounded up; on Windows the processors of its affinity mask. At least 1.
// (A machine's own count overstates what `taskset`, a container or a job object grants.)
unsigned AvailableProcessors();
