// The processors this process may run on: the host's affinity mask (as set
// by taskset, a container's cpuset or a batch scheduler), not the machine's
// count, so that work spread over threads fits what the process is given.
#pragma once

namespace qkyt::platform {

// The number of processors in the calling thread's affinity mask, at least
// 1; the machine's count when the host cannot tell.
unsigned UsableProcessors();

}  // namespace qkyt::platform
