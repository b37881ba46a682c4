#include "installer/removal.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using Ending = Installer::Removal::Ending;
namespace fs = std::filesystem;

TEST(Removal, EndsEveryScenarioAsItShould)
{
    struct Case
    {
        std::string name;
        std::function<void(const fs::path& extensions)> arrange;
        Ending ending;
        bool placeAfter; // something is still at the panel's place
        fs::perms folderMode = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
        bool rootOnly = false; // the ending holds only when run as root
    };
    const auto panel = [](const fs::path& extensions) {
        PlimTest::writePanel(extensions / "co.plim.panel", {.version = "1.0"});
    };
    const std::vector<Case> cases = {
        {"the panel is removed", panel, Ending::removed, false},
        {"a panel whose id is written with single quotes",
         [](const fs::path& extensions) {
             PlimTest::writeFile(extensions / "co.plim.panel/CSXS/manifest.xml",
                                 "<ExtensionManifest ExtensionBundleId = 'co.plim.panel'/>");
         },
         Ending::removed, false},
        {"a developer's link stays",
         [](const fs::path& extensions) {
             fs::create_directories(extensions);
             fs::create_directory_symlink("/nonexistent", extensions / "co.plim.panel");
         },
         Ending::developerCopy, true},
        {"another extension's folder stays",
         [](const fs::path& extensions) {
             PlimTest::writePanel(extensions / "co.plim.panel", {.bundleID = "com.other.panel"});
         },
         Ending::notOurs, true},
        {"a plain file stays",
         [](const fs::path& extensions) { PlimTest::writeFile(extensions / "co.plim.panel", "x"); },
         Ending::notOurs, true},
        {"nothing there", [](const fs::path& extensions) { fs::create_directories(extensions); },
         Ending::nothingThere, false},
        {"no extensions folder", [](const fs::path&) {}, Ending::nothingThere, false},
        {"root refuses a folder every user can write", panel, Ending::failed, true, fs::perms::all, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && geteuid() != 0) {
            continue;
        }
        PlimTest::TempDir tmp;
        const auto extensions = tmp / "extensions";
        c.arrange(extensions);
        if (fs::exists(extensions)) {
            fs::permissions(extensions, c.folderMode);
        }
        const PlimPanelInstaller installer{.home = tmp / "home", .resources = std::nullopt};
        const auto removal = Installer::remove(installer, extensions);
        EXPECT_EQ(removal.ending, c.ending) << removal.errorText;
        EXPECT_EQ(fs::exists(fs::symlink_status(extensions / "co.plim.panel")), c.placeAfter);
        if (fs::exists(extensions)) {
            for (const auto& item : fs::directory_iterator(extensions)) {
                EXPECT_FALSE(item.path().filename().string().starts_with(".co.plim.panel."))
                    << "no hidden folder left: " << item.path();
            }
        }
    }
}
