#include "sigkit/core/status.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using sigkit::Status;

// Every value has its own name, spelled as the enumeration spells it, and a
// message of its own; a value past the last one says so instead of
// returning null.
TEST(Status, EveryValueHasItsOwnNameAndMessage) {
    std::set<std::string> names, messages;
    const int last = static_cast<int>(Status::stream_ended);
    for (int v = 0; v <= last; ++v) {
        const auto status = static_cast<Status>(v);
        const std::string name = sigkit::status_name(status);
        EXPECT_NE(name, "unknown") << v;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(messages.insert(sigkit::status_message(status)).second) << name;
    }
    EXPECT_STREQ(sigkit::status_name(Status::data_truncated), "data_truncated");
    EXPECT_STREQ(sigkit::status_name(Status::ok), "ok");
    EXPECT_STREQ(sigkit::status_name(static_cast<Status>(last + 1)), "unknown");
    EXPECT_STREQ(sigkit::status_message(static_cast<Status>(last + 1)), "unknown status");
}

}  // namespace
