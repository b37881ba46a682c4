#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The few Unicode operations the rules and the installer need, over UTF-8 strings.
namespace PlimPanel::Text {

// Removes Unicode white space and line breaks from both ends.
std::string trimmed(std::string_view utf8);

// The last `count` grapheme clusters (characters as the user sees them), or all of the text.
std::string lastCharacters(std::string_view utf8, std::size_t count);

// Full Unicode lower-casing in the root locale.
std::string lowercased(std::string_view utf8);

// The name under which a file system that ignores case and Unicode normalization, as a Mac's does
// by default, keeps `utf8`: two names with one key are one file there. Canonical caseless
// matching: NFD(case folding(NFD(name))). Ill-formed UTF-8 is read with U+FFFD in its place.
std::string caselessKey(std::string_view utf8);

// The bytes as text when they are valid UTF-8; nothing otherwise.
std::optional<std::string> validUtf8(std::string_view bytes);

// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD.
std::string decodeUtf8(std::string_view bytes);

} // namespace PlimPanel::Text
