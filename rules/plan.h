#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace PlimPanel {

// What occupies the panel's place (an extensions folder with bundleID appended).
struct Entry
{
    struct Symlink
    {
        std::string destination; // the link's stored text; empty when it could not be read
        bool operator==(const Symlink&) const = default;
    };
    struct Folder
    {
        std::optional<std::string> version; // the manifest's version text, exactly as read
        bool operator==(const Folder&) const = default;
    };
    struct Missing
    {
        bool operator==(const Missing&) const = default;
    };
    struct Other
    {
        bool operator==(const Other&) const = default;
    };
    using Case = std::variant<Symlink, Folder, Missing, Other>;

    static Entry symlink(std::string destination) { return {Symlink{std::move(destination)}}; }
    static Entry folder(std::optional<std::string> version) { return {Folder{std::move(version)}}; }
    static Entry missing() { return {Missing{}}; }
    static Entry other() { return {Other{}}; }

    Case value;

    bool operator==(const Entry&) const = default;
};

// One surveyed extensions folder.
struct Location
{
    std::filesystem::path extensions; // the folder itself, absolute; it need not exist
    Entry entry;
    bool writable = false; // the current user can install or replace the panel there

    bool operator==(const Location&) const = default;
};

// Where an install or update goes.
struct Target
{
    std::filesystem::path extensions;
    bool needsAdministrator = false;

    bool operator==(const Target&) const = default;
};

// The one thing the window offers.
struct Plan
{
    struct DeveloperCopy
    {
        std::filesystem::path place; // the panel's place holding the link
        bool operator==(const DeveloperCopy&) const = default;
    };
    struct NotOurs
    {
        std::filesystem::path place;
        bool operator==(const NotOurs&) const = default;
    };
    struct Install
    {
        Target target;
        bool operator==(const Install&) const = default;
    };
    struct Update
    {
        Target target;
        std::optional<std::string> installed; // the manifest's text; absent when it states none
        bool operator==(const Update&) const = default;
    };
    struct Current
    {
        std::string version; // the installed text as written
        bool operator==(const Current&) const = default;
    };
    struct Newer
    {
        std::string installed;
        bool operator==(const Newer&) const = default;
    };
    struct BundleMissing
    {
        bool operator==(const BundleMissing&) const = default;
    };
    using Case = std::variant<DeveloperCopy, NotOurs, Install, Update, Current, Newer, BundleMissing>;

    static Plan developerCopy(std::filesystem::path place) { return {DeveloperCopy{std::move(place)}}; }
    static Plan notOurs(std::filesystem::path place) { return {NotOurs{std::move(place)}}; }
    static Plan install(Target target) { return {Install{std::move(target)}}; }
    static Plan update(Target target, std::optional<std::string> installed)
    {
        return {Update{std::move(target), std::move(installed)}};
    }
    static Plan current(std::string version) { return {Current{std::move(version)}}; }
    static Plan newer(std::string installed) { return {Newer{std::move(installed)}}; }
    static Plan bundleMissing() { return {BundleMissing{}}; }

    // The target of an install or update plan; absent for every other case.
    std::optional<Target> target() const;

    Case value;

    bool operator==(const Plan&) const = default;
};

// The panel's place in an extensions folder.
std::filesystem::path panelPlace(const std::filesystem::path& extensions);

// The decision, a pure function of the carried version text and the two surveys.
Plan plan(const std::optional<std::string>& bundled, const Location& user, const Location& system);

} // namespace PlimPanel
