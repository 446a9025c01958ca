#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Death tests fork; the thread-safe style re-executes so worker threads do not confuse them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
