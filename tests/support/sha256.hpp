#pragma once
// SHA-256 of a byte range, as lowercase hex.

#include <cstddef>
#include <string>

namespace test_support {

std::string sha256_hex(const void* data, std::size_t size);

}  // namespace test_support
