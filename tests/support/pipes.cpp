#include "tests/support/pipes.hpp"

#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace test_support {

FilledPipe::FilledPipe(Bytes bytes, std::size_t piece) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end_ = fdopen(fds[0], "rb");
    fill_ = std::thread([this, fd = fds[1], b = std::move(bytes), piece] {
        // A reader that stops early closes its end: the write then fails
        // with EPIPE in this thread instead of killing the test process.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::size_t done = 0;
        while (done < b.size()) {
            const std::size_t want = piece > 0 && piece < b.size() - done ? piece : b.size() - done;
            const ssize_t put = write(fd, b.data() + done, want);
            if (put <= 0) break;  // the reader closed early
            done += static_cast<std::size_t>(put);
            if (piece == 0) continue;
            // The next piece only once the reader has emptied the pipe, or
            // has finished (a reader that stops early leaves bytes in it).
            int held = 1;
            while (!closing_ && ioctl(fd, FIONREAD, &held) == 0 && held > 0) usleep(50);
        }
        close(fd);
    });
}

FilledPipe::~FilledPipe() {
    closing_ = true;
    std::fclose(read_end_);
    fill_.join();
}

std::string FilledPipe::path() const { return "/dev/fd/" + std::to_string(fileno(read_end_)); }

DrainedPipe::DrainedPipe() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    write_end_ = fdopen(fds[1], "wb");
    drain_ = std::thread([this, fd = fds[0]] {
        unsigned char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0) sink_.insert(sink_.end(), buffer, buffer + got);
        close(fd);
    });
}

DrainedPipe::~DrainedPipe() { (void)finish(); }

Bytes DrainedPipe::finish() {
    if (write_end_) {
        std::fclose(write_end_);
        write_end_ = nullptr;
        drain_.join();
    }
    return sink_;
}

}  // namespace test_support
