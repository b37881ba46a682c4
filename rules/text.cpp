#include "rules/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace PlimPanel::Text {

namespace {

bool isSpace(UChar32 c)
{
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

icu::UnicodeString toUnicode(std::string_view utf8)
{
    // fromUTF8 replaces each ill-formed sequence by U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string trimmed(std::string_view utf8)
{
    // Works on the bytes, so ill-formed input is kept as it stands; only well-formed white space goes.
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isSpace(c)) {
            break;
        }
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!isSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string lastCharacters(std::string_view utf8, std::size_t count)
{
    const icu::UnicodeString text = toUnicode(utf8);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        return toUtf8(text);
    }
    breaks->setText(text);
    int32_t start = breaks->last();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t previous = breaks->previous();
        if (previous == icu::BreakIterator::DONE) {
            break;
        }
        start = previous;
    }
    return toUtf8(text.tempSubString(start));
}

std::string lowercased(std::string_view utf8)
{
    icu::UnicodeString text = toUnicode(utf8);
    text.toLower(icu::Locale::getRoot());
    return toUtf8(text);
}

std::string caselessKey(std::string_view utf8)
{
    // Plain ASCII, most names in a panel, needs no tables: folding is lower-casing, NFD changes nothing.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key(utf8);
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return key;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString text = toUnicode(utf8);
    if (U_SUCCESS(status)) {
        text = nfd->normalize(text, status);
    }
    text.foldCase(U_FOLD_CASE_DEFAULT);
    if (U_SUCCESS(status)) {
        text = nfd->normalize(text, status);
    }
    return toUtf8(text);
}

std::optional<std::string> validUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            return std::nullopt;
        }
    }
    return std::string(bytes);
}

std::string decodeUtf8(std::string_view bytes)
{
    if (validUtf8(bytes)) {
        return std::string(bytes);
    }
    return toUtf8(toUnicode(bytes));
}

namespace {

// A character that changes where or in which order the following text is shown.
bool movesText(UChar32 c)
{
    return (c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0x061c || c == 0x200e ||
           c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

std::string escapedForTerminal(std::string_view bytes, LineBreaks lineBreaks)
{
    const auto decoded = decodeUtf8(bytes);
    const auto* s = reinterpret_cast<const uint8_t*>(decoded.data());
    const auto length = static_cast<int32_t>(decoded.size());
    const bool keep = lineBreaks == LineBreaks::kept;
    std::string escaped;
    escaped.reserve(decoded.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        char written[12];
        if ((c == '\n' || c == '\t') && keep) {
            escaped += static_cast<char>(c);
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == 0x1b) {
            escaped += "\\e";
        } else if ((c >= 0 && c < 0x20) || c == 0x7f) {
            std::snprintf(written, sizeof written, "\\x%02x", static_cast<unsigned>(c));
            escaped += written;
        } else if (movesText(c)) {
            std::snprintf(written, sizeof written, "\\u%04x", static_cast<unsigned>(c));
            escaped += written;
        } else {
            escaped.append(decoded, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    return escaped;
}

} // namespace PlimPanel::Text
