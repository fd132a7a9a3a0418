/*
 * Checks that UsableProcessors follows the calling thread's affinity mask by narrowing that mask,
 * counting, and counting again once it is restored.
 */
#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace qkyt::platform {
namespace {

// Sets the calling thread's mask for the life of the object.
struct MaskOf {
  cpu_set_t before{};
  explicit MaskOf(const std::vector<int>& cpus) {
    EXPECT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    EXPECT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
  }
  // Puts back the mask read before the change, so that later counts on this thread see it again.
  ~MaskOf() { sched_setaffinity(0, sizeof before, &before); }
};

std::vector<int> AllowedNow() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

TEST(UsableProcessors, CountsTheAffinityMaskNotTheMachine) {
  const std::vector<int> allowed = AllowedNow();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableProcessors(), allowed.size());
  {
    // Picked from the allowed list because the kernel refuses a mask that holds no permitted
    // processor.
    const MaskOf one({allowed.back()});
    EXPECT_EQ(UsableProcessors(), 1u);
  }
  // With one allowed processor no mask of two can be formed.
  if (allowed.size() >= 2) {
    const MaskOf two({allowed[0], allowed[1]});
    EXPECT_EQ(UsableProcessors(), 2u);
  }
  EXPECT_EQ(UsableProcessors(), allowed.size());
}

}  // namespace
}  // namespace qkyt::platform
