// Stands in for the libsndfile interop tests on a machine without the
// library, so that their absence shows as a skip rather than a pass.

#include <gtest/gtest.h>

TEST(SndfileInterop, NeedsLibsndfile) {
    GTEST_SKIP() << "libsndfile was not found when this build was configured; install libsndfile1-dev "
                    "(Debian/Ubuntu) and reconfigure to run the interop tests";
}
