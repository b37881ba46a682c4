// Version parsing against a plain reading of the rules, and the ordering's laws over three
// versions cut from one input.
#include "rules/identity.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using PlimPanel::Version;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// An independent reading: 1 to 4 dot-separated runs of ASCII digits, each within int64.
bool looksValid(std::string_view text)
{
    int pieces = 1;
    std::size_t run = 0;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c == '.') {
            if (run == 0 || ++pieces > 4) {
                return false;
            }
            run = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            ++run;
            const unsigned digit = static_cast<unsigned>(c - '0');
            if (value > (9223372036854775807ULL - digit) / 10) {
                return false;
            }
            value = value * 10 + digit;
        } else {
            return false;
        }
    }
    return run > 0;
}

// Zero-extended comparison written out longhand.
int compare(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::optional<Version> parsed(std::string_view text)
{
    const auto version = Version::parse(text);
    check(version.has_value() == looksValid(text));
    if (!version) {
        return version;
    }
    const auto& parts = version->parts();
    check(!parts.empty() && parts.size() <= 4);
    std::string spelled;
    for (const auto part : parts) {
        check(part >= 0);
        spelled += (spelled.empty() ? "" : ".") + std::to_string(part);
    }
    const auto again = Version::parse(spelled);
    check(again && again->parts() == parts && *again == *version);
    return version;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::optional<Version>> versions;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t cut = input.find('|', start);
        versions.push_back(parsed(input.substr(start, cut == std::string_view::npos ? cut : cut - start)));
        if (cut == std::string_view::npos) {
            break;
        }
        start = cut + 1;
    }
    if (versions.size() < 3 || !versions[0] || !versions[1] || !versions[2]) {
        return 0;
    }
    const Version& a = *versions[0];
    const Version& b = *versions[1];
    const Version& c = *versions[2];
    check((a < b) + (b < a) + (a == b) == 1);
    check((a == b) == (b == a));
    check((a < b) == (compare(a.parts(), b.parts()) < 0));
    check((a == b) == (compare(a.parts(), b.parts()) == 0));
    check((a <= b) == !(b < a) && (a >= b) == !(a < b) && (a > b) == (b < a));
    if (a < b && b < c) {
        check(a < c);
    }
    if (a == b && b == c) {
        check(a == c);
    }
    if (a == b) {
        check((a < c) == (b < c));
    }
    return 0;
}
