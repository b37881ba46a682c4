#include "installer/plim_panel_installer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(InstallerEnvironment, DefaultsToThisMachine)
{
    const PlimPanelInstaller installer;
    EXPECT_EQ(installer.home, Platform::homeDirectory());
    EXPECT_EQ(installer.systemExtensions, "/Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(installer.resources, Platform::mainBundleResources());
    EXPECT_EQ(installer.fileManager, Platform::defaultFileManager());
}

TEST(InstallerEnvironment, PutsTheUserFolderUnderHome)
{
    const PlimPanelInstaller installer{.home = "/Users/a"};
    EXPECT_EQ(installer.userExtensions(), "/Users/a/Library/Application Support/Adobe/CEP/extensions");
}

TEST(InstallerEnvironment, HasNoBundledPanelWithoutResources)
{
    const PlimPanelInstaller installer{.resources = std::nullopt};
    EXPECT_EQ(installer.bundledZXP(), std::nullopt);
    EXPECT_EQ(installer.bundledVersion(), std::nullopt);
}

TEST(InstallerEnvironment, NamesTheArchiveWhetherOrNotItExists)
{
    PlimTest::TempDir resources;
    const PlimPanelInstaller installer{.resources = resources.path()};
    EXPECT_EQ(installer.bundledZXP(), resources / "PlimPanel.zxp");
}

TEST(InstallerEnvironment, ReadsTheBundledVersionTrimmedOrNotAtAll)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> file; // absent: no version file
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"line break after the version", "1.4.2\n", "1.4.2"},
        {"white space of every kind around it", "\t \u00A0 2.0\r\n\u2028", "2.0"},
        {"only white space", "  \n\n ", ""},
        {"text that is not a version, taken as it is", "beta 1", "beta 1"},
        {"bytes that are not UTF-8", std::string("1.0\xff"), std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir resources;
        if (c.file) {
            PlimTest::writeFile(resources / "PlimPanel.version", *c.file);
        }
        const PlimPanelInstaller installer{.resources = resources.path()};
        EXPECT_EQ(installer.bundledVersion(), c.version);
    }
}

TEST(InstallerEnvironment, SeesAChangedVersionFileWithoutANewInstaller)
{
    PlimTest::TempDir resources;
    const PlimPanelInstaller installer{.resources = resources.path()};
    PlimTest::writeFile(resources / "PlimPanel.version", "1.0");
    EXPECT_EQ(installer.bundledVersion(), "1.0");
    PlimTest::writeFile(resources / "PlimPanel.version", "1.1");
    EXPECT_EQ(installer.bundledVersion(), "1.1");
}

} // namespace
