#include "rules/identity.h"

// The amplification guard is declared only for builds of expat with DTD support, which every
// packaged expat has.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace PlimPanel {

std::optional<Version> Version::parse(std::string_view text)
{
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (piece.empty() || parts.size() == 4) {
            return std::nullopt;
        }
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error != std::errc() || end != piece.data() + piece.size()) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return Version(std::move(parts));
}

namespace {

std::int64_t partAt(const std::vector<std::int64_t>& parts, std::size_t i)
{
    return i < parts.size() ? parts[i] : 0;
}

} // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b)
{
    const std::size_t n = std::max(a.m_parts.size(), b.m_parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto order = partAt(a.m_parts, i) <=> partAt(b.m_parts, i); order != 0) {
            return order;
        }
    }
    return std::strong_ordering::equal;
}

bool operator==(const Version& a, const Version& b)
{
    return (a <=> b) == 0;
}

namespace {

// Expat in place of the platform's parser: namespace processing off, so names arrive as written;
// no external entity handler, so no external entity is ever fetched.
struct Reader
{
    XML_Parser parser = nullptr;
    bool started = false;
    std::optional<ManifestIdentity> result;
};

void XMLCALL startElement(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto* reader = static_cast<Reader*>(userData);
    reader->started = true;
    if (std::strcmp(name, "ExtensionManifest") == 0) {
        ManifestIdentity identity;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            if (std::strcmp(a[0], "ExtensionBundleId") == 0) {
                identity.bundleID = a[1];
            } else if (std::strcmp(a[0], "ExtensionBundleVersion") == 0) {
                identity.version = a[1];
            }
        }
        reader->result = std::move(identity);
    }
    XML_StopParser(reader->parser, XML_FALSE);
}

// The document is fed in pieces, so bytes after the root's start tag are never looked at. Each piece
// is twice the one before: expat rescans an unfinished token (a long comment, say) from its start
// on every feed, and doubling keeps that work linear in the document's length.
constexpr std::size_t firstChunkSize = 4096;

} // namespace

std::optional<ManifestIdentity> manifestIdentity(std::string_view from)
{
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) {
        return std::nullopt;
    }
    Reader reader;
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetStartElementHandler(parser.get(), &startElement);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    // Past 64 KiB of entity expansion, expat's amplification guard applies (its own default is 8 MiB);
    // a real manifest's root needs no entities beyond the predefined ones.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), 64 * 1024);
#endif

    std::size_t offset = 0;
    std::size_t chunkSize = firstChunkSize;
    do {
        const std::size_t length = std::min(chunkSize, from.size() - offset);
        const bool last = offset + length == from.size();
        const XML_Status status = XML_Parse(parser.get(), from.data() + offset, static_cast<int>(length),
                                            last ? XML_TRUE : XML_FALSE);
        offset += length;
        chunkSize = std::min(chunkSize * 2, static_cast<std::size_t>(std::numeric_limits<int>::max()));
        if (status != XML_STATUS_OK || reader.started || last) {
            break;
        }
    } while (true);
    return reader.result;
}

} // namespace PlimPanel
