// The guarded region: fault signals reach the game's filter, then the
// default action ends the process with the same signal.
#include "platform.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
PlatFaultFilter g_filter = nullptr;
std::atomic<int> g_in_filter{0};
alignas(16) unsigned char g_alt_stack[1 << 16];
std::terminate_handler g_old_terminate = nullptr;
pthread_t g_main_thread;

void default_and_reraise(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void on_signal(int sig, siginfo_t* info, void* context) {
    // A signal sent from outside may land on any thread (a timer's, the
    // sound's): hand it to the main thread, where the game's own faults
    // happen and whose state the filter reads.
    if (info && info->si_code <= 0 && !pthread_equal(pthread_self(), g_main_thread)) {
        pthread_kill(g_main_thread, sig);
        return;
    }
    // A fault inside the filter goes straight to the default action.
    if (g_in_filter.exchange(1) == 0 && g_filter) {
        PlatFaultInfo fi;
        fi.signal = sig;
        fi.code = info ? info->si_code : 0;
        fi.address = info ? (uintptr_t)info->si_addr : 0;
        fi.context = context;
        fi.from_outside = info && info->si_code <= 0;
        g_filter(fi);
    }
    default_and_reraise(sig);
}

void on_terminate() { std::abort(); }

}  // namespace

void plat_InstallFaultHandlers(PlatFaultFilter filter) {
    g_filter = filter;
    g_in_filter.store(0);
    g_main_thread = pthread_self();
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = on_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    g_old_terminate = std::set_terminate(on_terminate);
}

void plat_RemoveFaultHandlers() {
    for (int sig : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    if (g_old_terminate) std::set_terminate(g_old_terminate);
    g_filter = nullptr;
}
