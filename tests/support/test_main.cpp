#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Every test runs headless unless the caller chose otherwise.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Death tests fork; the thread-safe style re-executes so worker threads do not confuse them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
