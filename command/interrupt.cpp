#include "interrupt.hpp"

#include <atomic>

namespace sigkit_command {

namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void note_interrupt(int signal_number) {
    int expected = 0;
    caught.compare_exchange_strong(expected, signal_number);
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

int interrupt_signal() { return caught.load(); }

}  // namespace sigkit_command
