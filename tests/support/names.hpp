#pragma once
// The checks every enumeration's name and parse pair passes: each value has
// the name of an independent table and parses back to itself, other text
// (and null) is refused and leaves the value alone, and a value outside the
// enumeration is named "unknown".

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>

namespace test_support {

template <class Enum>
struct NameRow {
    Enum value;
    const char* name;
};

template <class Enum, std::size_t N>
void expect_name_pair(const NameRow<Enum> (&rows)[N], const char* (*name)(Enum), bool (*parse)(const char*, Enum*),
                      std::initializer_list<const char*> refused) {
    for (const NameRow<Enum>& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(name(row.value), row.name);
        Enum parsed = row.value == rows[0].value ? rows[N - 1].value : rows[0].value;
        ASSERT_TRUE(parse(row.name, &parsed));
        EXPECT_EQ(parsed, row.value);
    }
    Enum untouched = rows[N - 1].value;
    for (const char* text : refused) EXPECT_FALSE(parse(text, &untouched)) << text;
    EXPECT_FALSE(parse(nullptr, &untouched));
    EXPECT_FALSE(parse(rows[0].name, nullptr));
    EXPECT_EQ(untouched, rows[N - 1].value);
    EXPECT_STREQ(name(static_cast<Enum>(99)), "unknown");
}

}  // namespace test_support
