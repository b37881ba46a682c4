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

// Checks one document and returns its identity.
std::optional<PlimPanel::ManifestIdentity> read(std::string_view input)
{
    const auto identity = PlimPanel::manifestIdentity(input);
    check(identity == PlimPanel::manifestIdentity(input));
    if (!identity) {
        return identity;
    }
    for (const auto& value : {identity->bundleID, identity->version}) {
        check(!value || PlimPanel::Text::validUtf8(*value).has_value());
    }
    // Once the root has been read, whatever follows it is never looked at.
    check(PlimPanel::manifestIdentity(std::string(input) + "<</>&undefined;\xFF") == identity);
    check(PlimPanel::manifestIdentity(std::string(input) + std::string(10000, 'x')) == identity);
    return identity;
}

} // namespace

// The input as a whole document, and cut at each NUL byte into the pieces of a manifest with an
// internal document type: declarations, the two attribute values, and what follows the root. The
// second form reaches the root's attributes and entity expansion far more often than raw bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    read(input);

    std::string_view pieces[4];
    std::string_view rest = input;
    for (int i = 0; i < 3; ++i) {
        const std::size_t cut = rest.find('\0');
        if (cut == std::string_view::npos) {
            return 0;
        }
        pieces[i] = rest.substr(0, cut);
        rest.remove_prefix(cut + 1);
    }
    pieces[3] = rest;
    std::string document = "<!DOCTYPE ExtensionManifest [";
    document += pieces[0];
    document += "]><ExtensionManifest ExtensionBundleId=\"";
    document += pieces[1];
    document += "\" ExtensionBundleVersion=\"";
    document += pieces[2];
    document += "\">";
    document += pieces[3];
    const auto identity = read(document);
    // Plain attribute text comes back as written (spaces excluded: a declared type may collapse them),
    // provided the root is the one built here: a declarations piece holding "]" may close the
    // document type itself and go on to a root of its own.
    const auto plain = [](std::string_view value) {
        return value.find_first_of("&<\" \t\n\r%") == std::string_view::npos &&
               PlimPanel::Text::validUtf8(value).has_value();
    };
    const bool ownRoot = pieces[0].find(']') == std::string_view::npos;
    if (identity && ownRoot && plain(pieces[1])) {
        check(identity->bundleID == std::string(pieces[1]));
    }
    return 0;
}
