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

enum class LineBreaks
{
    kept,   // the line feed and the tab stay: the text is several lines of our own making
    escaped // written out as \n and \t: the text is one piece of a line, from outside
};

// The bytes as text safe for a terminal: invalid UTF-8 as U+FFFD, ESC as \e, the other C0
// controls and DEL as \xNN (\r as \r), and as \uNNNN the C1 controls (which some terminals obey
// as ESC sequences), the line and paragraph separators and the bidirectional formatting
// characters, so that no text a user chose can move the cursor, forge a line or reorder one.
std::string escapedForTerminal(std::string_view bytes, LineBreaks lineBreaks);

} // namespace PlimPanel::Text
