#pragma once

#include <cerrno>

namespace Platform {

// Calls `call` again for as long as a signal interrupts it: the answer of the first call that was
// not interrupted (a negative result with errno other than EINTR is a failure to pass on).
inline int retrying(auto call)
{
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace Platform
