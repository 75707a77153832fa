#pragma once

namespace sigkit::internal {

// The doubles nearest to pi and 2 pi.
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;

}  // namespace sigkit::internal
