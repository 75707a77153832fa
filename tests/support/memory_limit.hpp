#pragma once
// Running code in a child process whose address space is limited, for the
// tests that make an allocation fail.

#include <cstddef>
#include <functional>

namespace test_support {

/// Whether this build runs under AddressSanitizer, which reserves terabytes
/// of address space for itself: an address-space limit cannot work there.
bool under_address_sanitizer();

/// Runs `body` in a child process limited to the address space it already
/// uses plus `headroom` bytes, and returns the child's exit code: what
/// `body` returned, 4 or 5 when the limit could not be set, 100 + the
/// signal's number when a signal ended it (a crash).
int run_with_address_space_headroom(std::size_t headroom, const std::function<int()>& body);

}  // namespace test_support
