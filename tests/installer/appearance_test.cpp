#include "installer/appearance.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace PlimTest;
namespace fs = std::filesystem;

namespace {

void writeManifest(const fs::path& panel, const std::string& bundleID, const std::string& version)
{
    writeFile(panel / "CSXS/manifest.xml", "<?xml version=\"1.0\"?><ExtensionManifest ExtensionBundleId=\"" +
                                               bundleID + "\" ExtensionBundleVersion=\"" + version + "\"/>");
}

} // namespace

TEST(Appearance, FindsCopiesOfThePanelUnderOtherFolderNames)
{
    TempDir extensions;
    TempDir elsewhere;
    writeManifest(extensions / "co.plim.panel", "co.plim.panel", "1.2.0");
    writeManifest(extensions / "Plim", "co.plim.panel", "1.1.0");
    writeManifest(extensions / "com.other.panel", "com.other.panel", "3.0");
    writeFile(extensions / "Broken/CSXS/manifest.xml", "<ExtensionManifest");
    writeFile(extensions / "loose-file", "x");
    writeManifest(elsewhere / "dev", "co.plim.panel", "2.0.0");
    fs::create_directory_symlink(elsewhere / "dev", extensions / "Plim Dev");

    EXPECT_EQ(Installer::otherCopies(extensions.path(), true),
              (std::vector<Installer::OtherCopy>{{extensions / "Plim", "1.1.0", false},
                                                 {extensions / "Plim Dev", "2.0.0", true}}));
    EXPECT_EQ(Installer::otherCopies(extensions.path(), false),
              (std::vector<Installer::OtherCopy>{{extensions / "Plim", "1.1.0", false}}));
    EXPECT_TRUE(Installer::otherCopies(extensions / "missing", true).empty());
}

TEST(Appearance, KeepsTheLastLinesOfTheCepLogsThatNameThePanel)
{
    TempDir logs;
    TempDir elsewhere;
    std::string longLog;
    for (int i = 0; i < 20'000; ++i) {
        longLog += "2025-01-01 INFO Loading extension com.other.panel line " + std::to_string(i) + "\n";
    }
    std::string ppro = longLog;
    for (int i = 0; i < 8; ++i) {
        ppro +=
            "2025-01-02 ERROR Extension co.plim.panel failed signature check " + std::to_string(i) + "\r\n";
    }
    writeFile(logs / "CEP12-PPRO.log", ppro);
    writeFile(logs / "CEP11-AEFT.log", longLog);
    writeFile(logs / "notes.txt", "co.plim.panel");
    writeFile(elsewhere / "CEP12-PHXS.log", "co.plim.panel linked\n");
    fs::create_symlink(elsewhere / "CEP12-PHXS.log", logs / "CEP12-PHXS.log");

    const auto found = Installer::cepLogLines(logs.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].log, logs / "CEP12-PPRO.log");
    ASSERT_EQ(found[0].lines.size(), Installer::logLinesKept);
    EXPECT_EQ(found[0].lines.back(), "2025-01-02 ERROR Extension co.plim.panel failed signature check 7");
    EXPECT_EQ(found[0].lines.front(), "2025-01-02 ERROR Extension co.plim.panel failed signature check 3");
}
