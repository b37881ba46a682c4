#pragma once

#include "rules/cep_releases.h"
#include "rules/identity.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether an installed Adobe application will show the panel: the manifest's host ranges and
// required CEP runtime against the application's version and the CEP its release carries.
namespace PlimPanel {

// A host's version range as a CEP manifest writes it: "[a,b]" includes both ends, "(a,b)" neither,
// "[a,b)" and "(a,b]" one; a single version is a minimum. Spaces around either end are allowed.
struct VersionRange
{
    Version low;
    bool lowIncluded = true;
    std::optional<Version> high;
    bool highIncluded = true;

    static std::optional<VersionRange> parse(std::string_view text);
    bool admitsLow(const Version& version) const;
    bool admitsHigh(const Version& version) const;

    bool operator==(const VersionRange&) const = default;
};

// A <Host Name="PPRO" Version="[15.0,99.9]"/> of the manifest's host list, as written.
struct HostNeed
{
    std::string name;
    std::optional<std::string> version;

    bool operator==(const HostNeed&) const = default;
};

// What the panel asks of an application: its manifest's hosts and required CSXS runtime.
struct PanelNeeds
{
    std::vector<HostNeed> hosts;
    std::optional<std::string> runtime; // <RequiredRuntime Name="CSXS" Version="9.0"/>

    bool operator==(const PanelNeeds&) const = default;
};

// A manifest's needs; nothing when its root element is no "ExtensionManifest" or the document is
// not well formed. Resolves no external entity. At most `hostLimit` hosts are kept.
std::optional<PanelNeeds> panelNeeds(std::string_view manifest);
inline constexpr std::size_t hostLimit = 64;

// The host an application's bundle identifier names, or nothing.
std::optional<Host> hostOfBundle(std::string_view bundleID);
// Its name in every text: "Premiere Pro", "After Effects", "Illustrator", "Photoshop".
std::string_view hostName(Host host);
// The CEP host identifiers it answers to in a manifest (Photoshop to two).
std::vector<std::string_view> hostIDs(Host host);
// Whether a folder's name in an applications folder may be (or hold) one of the hosts' bundles.
bool mayHoldHost(std::string_view folderName);

// An installed application as its bundle says it, or why its bundle could not be read.
struct HostApplication
{
    std::filesystem::path place; // the .app bundle
    std::optional<Host> host;    // nothing for a bundle that could not be read
    std::optional<std::string> bundleID;
    std::optional<std::string> version; // CFBundleShortVersionString
    std::optional<std::string> year;    // from the folder Adobe installs the release in
    std::optional<std::string> problem; // why the bundle could not be read

    bool operator==(const HostApplication&) const = default;
};

// "After Effects 2022 (22.6)": the host's name, the year, the version, those that are known.
std::string applicationLabel(const HostApplication& app);

// What an installed application does with the panel.
struct Verdict
{
    enum class Fit
    {
        shows,
        tooOld,    // `bound` is where the range starts
        tooNew,    // `bound` is where the range ends
        cepTooOld, // the panel needs CSXS `needs`, the release carries `carries`
        notListed, // the manifest names no identifier of this host
        unknown,   // `why`
    };
    Fit fit = Fit::unknown;
    std::string bound;
    bool boundIncluded = true;
    int needs = 0;
    int carries = 0;
    std::string why;

    bool operator==(const Verdict&) const = default;
};

// The range is checked first, then the runtime; a range or runtime that cannot be read, a version
// that is not one or a release the CEP table does not reach is unknown, never a guess.
Verdict verdict(const HostApplication& app, const std::optional<PanelNeeds>& needs);

// The verdict's word in JSON: "shows", "tooOld", "tooNew", "cepTooOld", "notListed", "unknown".
std::string_view fitWord(Verdict::Fit fit);
// One sentence on the verdict, e.g. "After Effects 2022 (22.6) is too old for this panel; it needs
// 23.0 or later."
std::string verdictSentence(const HostApplication& app, const Verdict& verdict);
// Whether the application certainly will not show the panel (not shows, not unknown).
bool keepsPanelAway(const Verdict& verdict);

// The window's note: one sentence for each application that will not show the panel, or nothing
// when none is kept away.
std::optional<std::string> appearanceNote(const std::vector<HostApplication>& apps,
                                          const std::optional<PanelNeeds>& needs);

} // namespace PlimPanel
