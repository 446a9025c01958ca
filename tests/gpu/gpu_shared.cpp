// The shared device goes before the program ends: its thread is drained and
// joined while the GL driver is still whole.
#include <gtest/gtest.h>

#include "gpu_test_fixture.h"

namespace {

class SharedGpuTeardown : public ::testing::Environment {
public:
    void TearDown() override { gputest::ReleaseShared(); }
};

[[maybe_unused]] ::testing::Environment* const g_teardown =
    ::testing::AddGlobalTestEnvironment(new SharedGpuTeardown);

}  // namespace

// The software GL driver keeps allocations of destroyed windows and contexts
// and its worker threads live on at exit: the drawing tests run with address
// checks but without the exit-time leak scan. (Set here, not through the test
// environment, so that it holds however the program is started.)
#if defined(ENGINE_ASAN)
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
