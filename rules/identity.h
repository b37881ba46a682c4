#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PlimPanel {

// The panel's CEP bundle identifier, and the name of its folder in an extensions folder.
inline constexpr std::string_view bundleID = "co.plim.panel";

// A dotted version of 1 to 4 non-negative integers. Made only by parsing; equality and
// ordering treat missing trailing parts as zeros, so 1.2 == 1.2.0.0.
class Version
{
public:
    // The version the whole text spells, or nothing: no trimming, ASCII digits only, empty
    // pieces and more than four pieces refused, each part within a signed 64-bit integer.
    static std::optional<Version> parse(std::string_view text);

    const std::vector<std::int64_t>& parts() const { return m_parts; }

    friend bool operator==(const Version& a, const Version& b);
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);

private:
    explicit Version(std::vector<std::int64_t> parts) : m_parts(std::move(parts)) {}

    std::vector<std::int64_t> m_parts;
};

// The two attributes of a manifest's root element; a member is absent when the attribute is.
struct ManifestIdentity
{
    std::optional<std::string> bundleID;
    std::optional<std::string> version;

    bool operator==(const ManifestIdentity&) const = default;
};

// Reads only the document's first element: present when it is exactly "ExtensionManifest"
// (no namespace processing, so a prefix keeps it from matching). Never reads past the root's
// start tag, never resolves an external entity, never fails: bad bytes give nothing.
std::optional<ManifestIdentity> manifestIdentity(std::string_view from);

} // namespace PlimPanel
