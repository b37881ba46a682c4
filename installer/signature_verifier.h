#pragma once

#include "installer/verifier.h"

#include <chrono>
#include <functional>
#include <memory>

namespace Installer {

// The signature check in this process, over signature/: for the command line, which is the child
// the application asks, and for tests. The application never links it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
std::shared_ptr<const Verifier> signatureVerifier(Clock now = std::chrono::system_clock::now);

} // namespace Installer
