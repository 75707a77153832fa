#pragma once
// The two lookups behind every enumeration's name and parse pair: a table
// of rows, each with a `value` and its `name`, searched in order.

#include <cstddef>
#include <cstring>

namespace sigkit::internal {

/// A row of a table that holds nothing but the names.
template <class Value>
struct Named {
    Value value;
    const char* name;
};

/// The name of `value` in `table`, or `fallback` when no row holds it.
template <class Row, std::size_t N, class Value>
const char* name_in(const Row (&table)[N], Value value, const char* fallback) {
    for (const Row& row : table) {
        if (row.value == value) return row.name;
    }
    return fallback;
}

/// Sets *value to the row named exactly `name` and returns true; false,
/// leaving *value unchanged, when no row has the name or either argument is
/// null.
template <class Row, std::size_t N, class Value>
bool parse_in(const Row (&table)[N], const char* name, Value* value) {
    if (!name || !value) return false;
    for (const Row& row : table) {
        if (std::strcmp(name, row.name) == 0) {
            *value = row.value;
            return true;
        }
    }
    return false;
}

}  // namespace sigkit::internal
