#pragma once

#include <string>
#include <utility>

namespace Platform {

// How a child process ended and what it said: the one answer of every way this program runs a
// child (the script runner, the bounded runner and the work as another user).
struct ChildResult
{
    enum class Ending
    {
        exited,       // `status` is its exit status
        signalled,    // `status` is the signal's number
        timedOut,     // killed at the time limit
        outputTooBig, // killed once it wrote more than the output limit
    };
    Ending ending = Ending::exited;
    int status = 0;
    std::string output;    // standard output, the bytes as written (captured only where the runner says)
    std::string errorText; // standard error, the bytes as written; or why the work did not run

    bool operator==(const ChildResult&) const = default;

    // A child that exited with `status`, having written `errorText` on standard error.
    static ChildResult exited(int status, std::string errorText = {})
    {
        return {Ending::exited, status, {}, std::move(errorText)};
    }

    // It ran to its end and exited with 0.
    bool succeeded() const { return ending == Ending::exited && status == 0; }

    // Its exit status as shells give it: 128 plus the signal's number for a child a signal ended,
    // so that it can never be mistaken for a status the child chose; 128 plus SIGKILL's for one
    // killed at a limit.
    int exitStatus() const
    {
        switch (ending) {
        case Ending::exited:
            return status;
        case Ending::signalled:
            return 128 + status;
        case Ending::timedOut:
        case Ending::outputTooBig:
            break;
        }
        return 128 + 9;
    }
};

} // namespace Platform
