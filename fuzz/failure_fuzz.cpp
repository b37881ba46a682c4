// installFailure on any status, flag and error bytes: the case follows the code it should, and the detail
// of `other` is valid UTF-8 of at most 200 characters taken from the end of the trimmed text.
#include "installer/script_status.h"
#include "rules/failure.h"
#include "rules/overloaded.h"
#include "rules/text.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace PlimPanel;

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::size_t graphemes(const std::string& utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    check(U_SUCCESS(status));
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    breaks->setText(text);
    std::size_t count = 0;
    for (breaks->first(); breaks->next() != icu::BreakIterator::DONE;) {
        ++count;
    }
    return count;
}

int codeOf(const Failure& f)
{
    return std::visit(Overloaded{
                          [](const Failure::Other&) { return 0; },
                          [](const Failure::Cancelled&) { return -128; },
                          [](const Failure::DeveloperCopy&) { return 3; },
                          [](const Failure::BadBundle&) { return 4; },
                          [](const Failure::SwapFailed&) { return 5; },
                          [](const Failure::NotOurs&) { return 6; },
                      },
                      f.value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5) {
        return 0;
    }
    std::int32_t status;
    std::memcpy(&status, data, sizeof status);
    const bool administrator = data[4] & 1;
    const std::string_view errorText(reinterpret_cast<const char*>(data + 5), size - 5);

    const Failure f = Installer::installFailure(status, errorText, administrator);
    check(!message(f).empty());
    check(std::strlen(f.what()) > 0);
    if (!administrator) {
        // A direct run is classified by its status alone.
        const bool known = status == 3 || status == 4 || status == 5 || status == 6 || status == -128;
        check(codeOf(f) == (known ? status : 0));
    }
    if (const auto* other = std::get_if<Failure::Other>(&f.value())) {
        const std::string trimmed = Text::trimmed(Text::decodeUtf8(errorText));
        check(Text::validUtf8(other->detail).has_value());
        check(graphemes(other->detail) <= 200);
        if (trimmed.empty()) {
            check(other->detail.starts_with("error "));
        } else {
            check(!other->detail.empty());
            check(trimmed.ends_with(other->detail));
            check(other->detail.size() == trimmed.size() || graphemes(other->detail) == 200);
        }
    }
    return 0;
}
