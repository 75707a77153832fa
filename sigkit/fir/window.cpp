#include "sigkit/fir/window.hpp"

#include <cmath>

#include "sigkit/core/internal/name_table.hpp"
#include "sigkit/fir/internal/constants.hpp"

namespace sigkit {

void hann_window(int32_t length, double* w) {
    if (length <= 0) return;
    const double n_total = static_cast<double>(length);
    const double offset = (length % 2 != 0) ? 0.5 : 0.0;
    for (int32_t n = 0; n < length; ++n) {
        const double position = static_cast<double>(n) + offset;
        w[n] = 0.5 - std::cos((position * internal::two_pi) / n_total) * 0.5;
    }
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    return std::sin(x) / x;
}

namespace {

constexpr internal::Named<FirWindow> window_names[] = {
    {FirWindow::hann, "hann"},
    {FirWindow::kaiser, "kaiser"},
};

}  // namespace

const char* fir_window_name(FirWindow window) { return internal::name_in(window_names, window, "unknown"); }

bool parse_fir_window(const char* name, FirWindow* window) { return internal::parse_in(window_names, name, window); }

}  // namespace sigkit
