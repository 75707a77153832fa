#include "tests/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace test_support {

namespace {

std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& a : argv) pointers.push_back(const_cast<char*>(a.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

/// In the child: the working folder and file size limit of `options`,
/// then argv.
[[noreturn]] void exec_or_die(const std::vector<std::string>& argv, const ProcessOptions& options) {
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
    if (options.file_size_limit > 0) {
        const struct rlimit limit = {options.file_size_limit, options.file_size_limit};
        signal(SIGXFSZ, SIG_IGN);  // an ignored signal stays ignored across exec
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    std::vector<char*> pointers = argument_vector(argv);
    execv(pointers[0], pointers.data());
    _exit(127);
}

void redirect(int fd, int target) {
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

int open_or_die(const char* path, int flags) {
    const int fd = open(path, flags | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
    return fd;
}

ProcessResult result_of(int status) {
    ProcessResult r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    int terminal = -1;
    if (options.input_pipe && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const bool capture_out = options.stdout_file.empty() && !options.stdout_terminal;
    if (capture_out && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string terminal_name;
    if (options.stderr_terminal || options.stdin_terminal || options.stdout_terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) throw std::runtime_error("pty");
        terminal_name = ptsname(terminal);
    }
    if (options.stderr_terminal) {
        err_pipe[0] = terminal;
    } else if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    const int in_fd = !options.stdin_file.empty() ? open_or_die(options.stdin_file.c_str(), O_RDONLY)
                      : options.input_pipe        ? -1
                                                  : open_or_die("/dev/null", O_RDONLY);
    const int out_fd =
        options.stdout_file.empty() ? -1 : open_or_die(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        redirect(options.input_pipe ? in_pipe[0] : in_fd, STDIN_FILENO);
        if (!options.stdout_terminal) redirect(capture_out ? out_pipe[1] : out_fd, STDOUT_FILENO);
        if (!options.stderr_terminal) redirect(err_pipe[1], STDERR_FILENO);
        if (terminal >= 0) {
            setsid();
            const int side = open(terminal_name.c_str(), O_RDWR);
            if (options.stdin_terminal) dup2(side, STDIN_FILENO);
            if (options.stdout_terminal) dup2(side, STDOUT_FILENO);
            if (options.stderr_terminal) dup2(side, STDERR_FILENO);
            close(side);
        }
        exec_or_die(argv, options);
    }
    for (int fd : {in_pipe[0], out_pipe[1], options.stderr_terminal ? -1 : err_pipe[1], in_fd, out_fd}) {
        if (fd >= 0) close(fd);
    }

    // Feed the input and drain both outputs together, so that no side
    // waits on a full pipe.
    ProcessResult captured;
    std::size_t fed = 0;
    int to_child = options.input_pipe ? in_pipe[1] : -1;
    if (to_child >= 0 && options.input.empty()) {
        close(to_child);
        to_child = -1;
    }
    int from_out = out_pipe[0], from_err = err_pipe[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    signal(SIGPIPE, SIG_IGN);
    while (to_child >= 0 || from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        int n = 0;
        if (to_child >= 0) fds[n++] = {to_child, POLLOUT, 0};
        if (from_out >= 0) fds[n++] = {from_out, POLLIN, 0};
        if (from_err >= 0) fds[n++] = {from_err, POLLIN, 0};
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (poll(fds, static_cast<nfds_t>(n), 1000) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            char buffer[65536];
            if (fds[i].fd == to_child) {
                const ssize_t w = write(to_child, options.input.data() + fed, options.input.size() - fed);
                if (w > 0) fed += static_cast<std::size_t>(w);
                if (w <= 0 || fed == options.input.size()) {
                    close(to_child);
                    to_child = -1;
                }
                continue;
            }
            const ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == from_out ? captured.out : captured.err;
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
            } else if (r == 0 || errno != EINTR) {  // end, or EIO once a terminal's last user is gone
                close(fds[i].fd);
                (fds[i].fd == from_out ? from_out : from_err) = -1;
            }
        }
    }
    for (int fd : {to_child, from_out, from_err}) {
        if (fd >= 0) close(fd);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (terminal >= 0 && !options.stderr_terminal) close(terminal);  // held, not read
    ProcessResult r = result_of(status);
    r.out = std::move(captured.out);
    r.err = std::move(captured.err);
    return r;
}

pid_t start_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, target);
        exec_or_die(argv, options);
    }
    return child;
}

ProcessResult wait_process(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return result_of(status);
}

}  // namespace test_support
