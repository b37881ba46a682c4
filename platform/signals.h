#pragma once

namespace Platform {

// While one is alive, a hang-up, an interrupt or a termination (SIGHUP, SIGINT, SIGTERM) does not
// end the process: the first one is noted, and the process finishes or stops what it started and
// ends as that says. Programs it starts meanwhile get the system's default handling again. One at
// a time, on the main thread; the one before is restored when it ends.
class HeldSignals
{
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// The first signal noted since signals were last held, while they still are; 0 when none was.
int heldSignal();

// Whether signals are held now, so that one may yet be noted.
bool holdingSignals();

} // namespace Platform
