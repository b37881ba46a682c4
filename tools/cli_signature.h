#pragma once

#include "signature/signature.h"
#include "tools/cli.h"

namespace Cli {

// The JSON "signature" object of a verdict: every key always there, null where it does not apply.
Json signatureReport(const Signature::Verdict& verdict);

} // namespace Cli
