#pragma once

#include "installer/install_command.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "tests/support/unsigned_install.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The install scenarios that every script text and every route must agree on: what is at the
// panel's place before, which archive is carried, and what the install ends with on disk.
namespace Scenarios {

using PlimPanel::Failure;

enum class Place
{
    newCopy,
    oldCopy,
    unchanged,
    foreign // another extension's folder, marked "foreign"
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
    // The install runs as a user without privileges (the direct route only).
    bool unprivileged = false;
    // A fault hook for the stand-ins of the script's programs, where a run has them; $PLIM_PLACE is
    // the panel's place.
    const char* hook = nullptr;
};

inline void goodArchive(const std::filesystem::path& archive)
{
    PlimTest::writePanelArchive(archive, {.version = "1.2.0", .marker = "new"});
}

inline void oldPanel(const std::filesystem::path& place)
{
    PlimTest::writePanel(place, {.version = "1.0", .marker = "old"});
}

// An old copy whose manifest is written as given.
inline std::function<void(const std::filesystem::path&)> oldPanelWithManifest(std::string manifest)
{
    return [manifest](const std::filesystem::path& place) {
        oldPanel(place);
        PlimTest::writeFile(place / "CSXS/manifest.xml", manifest);
    };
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
        {"updates a copy whose manifest quotes its id with single quotes",
         oldPanelWithManifest("<?xml version='1.0'?>\n<ExtensionManifest ExtensionBundleId='co.plim.panel' "
                              "ExtensionBundleVersion='1.0'/>\n"),
         goodArchive, std::nullopt, Place::newCopy},
        {"updates a copy whose manifest spaces the id's equals sign",
         oldPanelWithManifest(
             "<ExtensionManifest\n  ExtensionBundleVersion = \"1.0\"\n  ExtensionBundleId\t= "
             "\"co.plim.panel\"/>\n"),
         goodArchive, std::nullopt, Place::newCopy},
        {"refuses a folder naming another extension in single quotes",
         oldPanelWithManifest("<ExtensionManifest ExtensionBundleId='com.example.other' "
                              "ExtensionBundleVersion='1.0'/>\n"),
         goodArchive, Failure::notOurs(), Place::unchanged},
        {"leaves nothing behind of an old copy holding a read-only folder",
         [](auto& place) {
             oldPanel(place);
             PlimTest::writeFile(place / "js/main.js", "old");
             std::filesystem::permissions(place / "js", std::filesystem::perms(0555));
         },
         goodArchive, std::nullopt, Place::newCopy, "extensions", "resources", true},
        {"refuses another extension's folder that takes the place while the archive unpacks", [](auto&) {},
         goodArchive, Failure::notOurs(), Place::foreign, "extensions", "resources", false,
         R"(if [[ ($name == unzip || $name == ditto) && $phase == after ]]; then
  "$REAL/bin/mkdir" -p "$PLIM_PLACE/CSXS" "$PLIM_PLACE/META-INF"
  echo '<ExtensionManifest ExtensionBundleId="com.example.other"/>' > "$PLIM_PLACE/CSXS/manifest.xml"
  echo '<signatures/>' > "$PLIM_PLACE/META-INF/signatures.xml"
  printf foreign > "$PLIM_PLACE/index.html"
fi)"},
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
                                       .installScript = script,
                                       .systemLogsBase = root / "system-logs",
                                       .lockHolder = PLIM_CLI_PROGRAM};
    const auto attempt = [&]() -> std::optional<Failure> {
        try {
            PlimTest::installUnsigned(installer, {extensions, route != Installer::Route::direct}, "1.2.0");
        } catch (const Failure& thrown) {
            return thrown;
        }
        return std::nullopt;
    };
    // How the install ended: the failure's case and description, or nothing for success.
    std::optional<std::pair<std::size_t, std::string>> ended;
    if (scenario.unprivileged) {
        // Everything of the scenario is that user's; the child reports the case and description.
        if (geteuid() == 0) {
            std::filesystem::permissions(root.parent_path(), std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add);
            EXPECT_EQ(lchown(root.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
            for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
                EXPECT_EQ(
                    lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
            }
        }
        const auto run = PlimTest::runUnprivileged([&] {
            const auto thrown = attempt();
            return thrown ? std::to_string(static_cast<std::size_t>(thrown->outcome())) + " " + thrown->what()
                          : std::string();
        });
        if (!run.output) {
            ADD_FAILURE() << "cannot run as an unprivileged user: " << run.whyNot;
            return extensions;
        }
        if (!run.output->empty()) {
            ended = std::pair(std::stoul(*run.output), run.output->substr(run.output->find(' ') + 1));
        }
    } else if (const auto thrown = attempt()) {
        ended = std::pair(static_cast<std::size_t>(thrown->outcome()), std::string(thrown->what()));
    }

    if (scenario.failure) {
        EXPECT_TRUE(ended && ended->first == static_cast<std::size_t>(scenario.failure->outcome()))
            << "ended with " << (ended ? ended->second : "success");
    } else {
        EXPECT_EQ(ended, std::nullopt) << ended->second;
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
    case Place::foreign:
        EXPECT_EQ(PlimTest::panelMarker(place), "foreign");
        break;
    }
    EXPECT_EQ(workFolders(extensions), std::vector<std::filesystem::path>{})
        << "a work folder was left behind";
    return extensions;
}

} // namespace Scenarios
