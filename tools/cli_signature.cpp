#include "tools/cli.h"

namespace Cli {

Verifier defaultVerifier()
{
    return [](const std::filesystem::path&) -> std::optional<SignatureCheck> { return std::nullopt; };
}

} // namespace Cli
