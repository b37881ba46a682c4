// manifestIdentity on any bytes: it answers, its values are UTF-8, and nothing after a root it has
// read can change the answer.
#include "rules/identity.h"
#include "rules/text.h"

#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto identity = PlimPanel::manifestIdentity(input);
    check(identity == PlimPanel::manifestIdentity(input));
    if (!identity) {
        return 0;
    }
    for (const auto& value : {identity->bundleID, identity->version}) {
        check(!value || PlimPanel::Text::validUtf8(*value).has_value());
    }
    // Once the root has been read, whatever follows it is never looked at.
    check(PlimPanel::manifestIdentity(std::string(input) + "<</>&undefined;\xFF") == identity);
    check(PlimPanel::manifestIdentity(std::string(input) + std::string(10000, 'x')) == identity);
    return 0;
}
