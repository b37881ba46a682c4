#include "cli/machine.h"

#include <chrono>
#include <system_error>

namespace Cli {

Verifier defaultVerifier()
{
    return [](const std::filesystem::path& path) -> std::optional<Signature::Verdict> {
        const auto now = std::chrono::system_clock::now();
        std::error_code error;
        return std::filesystem::is_directory(path, error) ? Signature::verifyFolder(path, now)
                                                          : Signature::verifyArchive(path, now).verdict;
    };
}

} // namespace Cli
