#pragma once
// Interrupts (Ctrl-C, SIGTERM, SIGHUP): the handler only notes the signal;
// the work checks for it between blocks, removes its temporary files and
// ends with status 128 + the signal's number. The signals go to the main
// thread alone (other threads are started with them blocked), so that a
// main thread waiting on a pipe is woken.

#include <csignal>
#include <thread>
#include <utility>

namespace sigkit_command {

/// Installs the handlers (without SA_RESTART, so a blocked read returns).
void install_interrupt_handlers();

/// The signal that interrupted the run, or 0.
int interrupt_signal();

/// Starts a thread with the interrupt signals blocked in it.
template <class Function>
std::thread thread_without_interrupts(Function&& function) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::thread thread(std::forward<Function>(function));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

}  // namespace sigkit_command
