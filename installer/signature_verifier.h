#pragma once

#include "installer/verifier.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace Installer {

// The signature check in this process, over signature/: for the command line, which is the child
// the application asks, and for tests. The application never links it.
using Clock = std::function<std::chrono::system_clock::time_point()>;
std::shared_ptr<const Verifier> signatureVerifier(Clock now = std::chrono::system_clock::now);

// One line on an installed copy's verdict, for people: the verdict's own description, and for
// Finder's .DS_Store a word on whose file it is, so that whoever supports the user knows why a
// copy nobody changed fails.
std::string describeCopy(const Signature::Verdict& verdict);

} // namespace Installer
