// installFailure on any status, flag and error bytes: the case follows the code it should, and the detail
// of `other` is valid UTF-8 of at most 200 characters taken from the end of the trimmed text.
#include "installer/script_status.h"
#include "rules/failure.h"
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
    switch (f.outcome()) {
    case Outcome::cancelled:
        return -128;
    case Outcome::developerCopy:
        return 3;
    case Outcome::damagedArchive:
        return 4;
    case Outcome::swapFailed:
        return 5;
    case Outcome::notOurs:
        return 6;
    default:
        return 0;
    }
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
    if (f.outcome() == Outcome::failed) {
        const std::string& detail = f.detail();
        const std::string trimmed = Text::trimmed(Text::decodeUtf8(errorText));
        check(Text::validUtf8(detail).has_value());
        check(graphemes(detail) <= 200);
        if (trimmed.empty()) {
            check(detail.starts_with("error "));
        } else {
            check(!detail.empty());
            check(trimmed.ends_with(detail));
            check(detail.size() == trimmed.size() || graphemes(detail) == 200);
        }
    }
    return 0;
}
