#include "platform/signals.h"

#include <array>
#include <csignal>

namespace Platform {

namespace {

volatile std::sig_atomic_t noted = 0;
bool holding = false;

constexpr std::array<int, 3> held = {SIGHUP, SIGINT, SIGTERM};
std::array<struct sigaction, 3> before{};

extern "C" void note(int signal)
{
    if (noted == 0) {
        noted = signal;
    }
}

} // namespace

HeldSignals::HeldSignals()
{
    noted = 0;
    holding = true;
    struct sigaction action
    {
    };
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on, so a wait for a child is not cut short.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < held.size(); ++i) {
        ::sigaction(held[i], nullptr, &before[i]);
        // One the process was told to ignore (nohup) stays ignored, for it and what it starts.
        if (before[i].sa_handler != SIG_IGN) {
            ::sigaction(held[i], &action, nullptr);
        }
    }
}

HeldSignals::~HeldSignals()
{
    // What was noted counted for the work done while held, and for nothing after.
    noted = 0;
    holding = false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        ::sigaction(held[i], &before[i], nullptr);
    }
}

int heldSignal()
{
    return noted;
}

bool holdingSignals()
{
    return holding;
}

} // namespace Platform
