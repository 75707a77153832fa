#include "programs/common/report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sweep {

namespace {

int report(const char* program, const char* file, const char* reason) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, file, reason);
    return 1;
}

}  // namespace

int report_write_failure(const char* program, const char* file, sigkit::Status status) {
    const int system_reason = errno;  // set by the writer for open and write failures
    const bool has_system_reason = (status == sigkit::Status::open_failed ||
                                    status == sigkit::Status::write_failed) &&
                                   system_reason != 0;
    return report(program, file,
                  has_system_reason ? std::strerror(system_reason) : sigkit::status_message(status));
}

int report_out_of_memory(const char* program, const char* file) {
    return report(program, file, std::strerror(ENOMEM));
}

}  // namespace sweep
