#pragma once

#include "installer/install_command.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The install scenarios that every script text and every route must agree on: what is at the
// panel's place before, which archive is carried, and what the install ends with on disk.
namespace Scenarios {

using PlimPanel::Failure;

enum class Place
{
    newCopy,
    oldCopy,
    unchanged
};

struct Scenario
{
    const char* name;
    std::function<void(const std::filesystem::path& place)> before; // what sits at the place
    std::function<void(const std::filesystem::path& archive)> archive;
    std::optional<Failure> failure; // absent: the install succeeds
    Place after;
    std::string folder = "extensions";   // the extensions folder, under the scenario's own folder
    std::string resources = "resources"; // the resource folder, under the scenario's own folder
};

inline void goodArchive(const std::filesystem::path& archive)
{
    PlimTest::writePanelArchive(archive, {.version = "1.2.0", .marker = "new"});
}

inline void oldPanel(const std::filesystem::path& place)
{
    PlimTest::writePanel(place, {.version = "1.0", .marker = "old"});
}

inline const std::vector<Scenario>& all()
{
    static const std::vector<Scenario> scenarios = {
        {"installs where nothing was", [](auto&) {}, goodArchive, std::nullopt, Place::newCopy},
        {"replaces the old copy", oldPanel, goodArchive, std::nullopt, Place::newCopy},
        {"makes a missing extensions folder with its parents", [](auto&) {}, goodArchive, std::nullopt,
         Place::newCopy, "not/yet/extensions"},
        {"passes paths with spaces and a quotation mark unchanged", oldPanel, goodArchive, std::nullopt,
         Place::newCopy, "Adobe's folder/CEP extensions", "Plim Panel's \"resources\""},
        {"passes paths that look like shell commands unchanged", oldPanel, goodArchive, std::nullopt,
         Place::newCopy, "$(touch x); `id` & ext", "a'; exit 0; '"},
        {"refuses a dangling developer link",
         [](auto& place) {
             std::filesystem::create_directories(place.parent_path());
             std::filesystem::create_symlink("../../gone", place);
         },
         goodArchive, Failure::developerCopy(), Place::unchanged},
        {"refuses a plain file", [](auto& place) { PlimTest::writeFile(place, "plain"); }, goodArchive,
         Failure::notOurs(), Place::unchanged},
        {"refuses a folder without a manifest",
         [](auto& place) { PlimTest::writeFile(place / "index.html", "someone's"); }, goodArchive,
         Failure::notOurs(), Place::unchanged},
        {"refuses a folder naming another extension",
         [](auto& place) {
             PlimTest::writePanel(place, {.bundleID = "com.example.other", .marker = "foreign"});
         },
         goodArchive, Failure::notOurs(), Place::unchanged},
        {"refuses an archive declaring another version", oldPanel,
         [](auto& archive) { PlimTest::writePanelArchive(archive, {.version = "1.2.1"}); },
         Failure::badBundle(), Place::unchanged},
        {"refuses an archive without its signature file", oldPanel,
         [](auto& archive) { PlimTest::writePanelArchive(archive, {.signatures = false}); },
         Failure::badBundle(), Place::unchanged},
        {"refuses an archive naming another extension", oldPanel,
         [](auto& archive) { PlimTest::writePanelArchive(archive, {.bundleID = "com.example.other"}); },
         Failure::badBundle(), Place::unchanged},
        {"refuses a corrupt archive", oldPanel,
         [](auto& archive) { PlimTest::writeFile(archive, "PK\x03\x04 this is not really a ZIP archive"); },
         Failure::badBundle(), Place::unchanged},
    };
    return scenarios;
}

// The hidden work folders left in an extensions folder.
inline std::vector<std::filesystem::path> workFolders(const std::filesystem::path& extensions)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(extensions, error)) {
        if (item.path().filename().string().starts_with(".co.plim.panel.")) {
            found.push_back(item.path());
        }
    }
    return found;
}

// A snapshot of the place before the install, to tell "unchanged" afterwards.
inline std::string describe(const std::filesystem::path& place)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(place, error);
    if (std::filesystem::is_symlink(status)) {
        return "link to " + std::filesystem::read_symlink(place, error).string();
    }
    if (std::filesystem::is_regular_file(status)) {
        return "file " + PlimTest::readFile(place);
    }
    if (std::filesystem::is_directory(status)) {
        std::string text = "folder";
        for (const auto& item : std::filesystem::recursive_directory_iterator(place, error)) {
            text += " " + item.path().lexically_relative(place).string();
            if (item.is_regular_file()) {
                text += "=" + PlimTest::readFile(item.path());
            }
        }
        return text;
    }
    return "nothing";
}

// Runs one scenario in `root` through `route` with `script`, and checks the outcome and the
// disk afterwards. Returns the extensions folder for further checks.
inline std::filesystem::path run(const Scenario& scenario, const std::filesystem::path& root,
                                 Installer::Route route, std::string_view script)
{
    const auto resources = root / scenario.resources;
    const auto extensions = root / scenario.folder;
    const auto place = extensions / "co.plim.panel";
    std::filesystem::create_directories(resources);
    scenario.before(place);
    scenario.archive(resources / "PlimPanel.zxp");
    const std::string before = describe(place);

    const PlimPanelInstaller installer{.home = root / "home",
                                       .systemExtensions = root / "system",
                                       .resources = resources,
                                       .elevatedRoute = route,
                                       .installScript = script};
    std::optional<Failure> failure;
    try {
        installer.install({extensions, route != Installer::Route::direct}, "1.2.0");
    } catch (const Failure& thrown) {
        failure = thrown;
    }

    if (scenario.failure) {
        EXPECT_TRUE(failure && failure->value().index() == scenario.failure->value().index())
            << "ended with " << (failure ? failure->what() : "success");
    } else {
        EXPECT_EQ(failure, std::nullopt) << (failure ? failure->what() : "");
    }
    switch (scenario.after) {
    case Place::newCopy:
        EXPECT_EQ(PlimTest::panelMarker(place), "new");
        break;
    case Place::oldCopy:
        EXPECT_EQ(PlimTest::panelMarker(place), "old");
        break;
    case Place::unchanged:
        EXPECT_EQ(describe(place), before);
        break;
    }
    EXPECT_EQ(workFolders(extensions), std::vector<std::filesystem::path>{})
        << "a work folder was left behind";
    return extensions;
}

} // namespace Scenarios
