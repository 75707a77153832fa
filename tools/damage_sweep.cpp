// Damage sweep of one audio file: every byte value at each offset asked for,
// each damaged file read through AudioReader and judged against the good
// decode (tests/support/damage_sweep.hpp names the outcomes). Prints the
// count of each outcome, then each BAD run.
//
//   damage_sweep FILE                   every offset of the file
//   damage_sweep FILE --stride N        offsets 0, N, 2N, ...
//   damage_sweep FILE OFFSET...         the offsets given (decimal or 0x hex)
//
// Exits 0 when no run is BAD, 1 when some is, 2 on a usage error or a file
// that does not read with ok. The damaged copies go to a scratch file in
// $TMPDIR (or /tmp), removed at the end.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sigkit/core/status.hpp"
#include "tests/support/damage_sweep.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [--stride N | OFFSET...]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> offsets;
    if (argc == 2 || (argc == 4 && std::strcmp(argv[2], "--stride") == 0)) {
        const unsigned long stride = argc == 4 ? std::strtoul(argv[3], nullptr, 0) : 1;
        if (stride == 0) {
            std::fprintf(stderr, "the stride must be at least 1\n");
            return 2;
        }
        for (std::size_t at = 0; at < bytes.size(); at += stride) offsets.push_back(at);
    } else {
        for (int a = 2; a < argc; ++a) {
            char* end = nullptr;
            const unsigned long long at = std::strtoull(argv[a], &end, 0);
            if (end == argv[a] || *end != '\0') {
                std::fprintf(stderr, "not an offset: %s\n", argv[a]);
                return 2;
            }
            offsets.push_back(static_cast<std::size_t>(at));
        }
    }

    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/damage-sweep-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "cannot create a scratch file in %s\n", pattern.c_str());
        return 2;
    }
    close(fd);
    const test_support::DamageSweep sweep = test_support::damage_sweep(bytes, offsets, name.data());
    unlink(name.data());
    if (!sweep.good) {
        std::fprintf(stderr, "%s does not read with ok: %s\n", argv[1], sigkit::status_message(sweep.good_status));
        return 2;
    }

    std::size_t swept = 0;
    for (const std::size_t at : offsets) swept += at < bytes.size() ? 1 : 0;
    std::printf("%s: %zu bytes, %zu samples; %zu offsets, %lld runs\n", argv[1], bytes.size(), sweep.good_samples,
                swept, static_cast<long long>(swept * 255));
    for (int k = 0; k < test_support::damage_outcome_count; ++k) {
        const auto outcome = static_cast<test_support::DamageOutcome>(k);
        std::printf("  %-18s %lld\n", test_support::damage_outcome_name(outcome),
                    static_cast<long long>(sweep.count(outcome)));
    }
    for (const test_support::DamageCase& c : sweep.bad) {
        std::printf("  BAD offset %zu value 0x%02x: %s, %s, %zu samples\n", c.offset, c.value,
                    test_support::damage_outcome_name(c.outcome), sigkit::status_message(c.status), c.samples);
    }
    return sweep.bad.empty() ? 0 : 1;
}
