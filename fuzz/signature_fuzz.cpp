// Archive bytes into the verifier: whatever they are, it answers a verdict without crashing,
// hanging or reading outside them. Starts from a signed panel (seeds/signature). Input that starts
// with '<' goes to the signatures.xml checks directly, since inside an archive the CRC stops most
// mutations of it before it is parsed.
#include "signature/package_signature.h"
#include "signature/signature.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto now =
        std::chrono::system_clock::time_point(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1));
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (!bytes.empty() && bytes.front() == '<') {
        (void)Signature::checkSignaturesXml(bytes, std::chrono::floor<std::chrono::seconds>(now));
        return 0;
    }
    const Signature::Verdict verdict = Signature::verifyArchiveBytes(bytes, now);
    (void)Signature::describe(verdict);
    return 0;
}
