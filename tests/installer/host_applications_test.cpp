#include "installer/host_applications.h"

#include "tests/support/app_bundle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace PlimTest;
using PlimPanel::Host;
namespace fs = std::filesystem;

TEST(HostApplications, FindsEveryYearSideBySideInBothFolders)
{
    TempDir system;
    TempDir home;
    makeAdobeApp(system.path(), "Adobe Premiere Pro 2022", "Adobe Premiere Pro 2022",
                 "com.adobe.PremierePro.22", "22.6", PlistForm::binary);
    makeAdobeApp(system.path(), "Adobe Premiere Pro 2025", "Adobe Premiere Pro 2025",
                 "com.adobe.PremierePro.25", "25.1");
    makeAdobeApp(system.path(), "Adobe After Effects 2025", "Adobe After Effects 2025",
                 "com.adobe.AfterEffects", "25.1");
    makeAdobeApp(system.path(), "Adobe Illustrator 2025", "Adobe Illustrator", "com.adobe.illustrator",
                 "29.1", PlistForm::binary);
    // Adobe's other applications and tools in the same folders are not hosts of the panel.
    makeAdobeApp(system.path(), "Adobe Photoshop 2026", "Adobe Photoshop 2026", "com.adobe.Photoshop",
                 "27.0");
    makeAdobeApp(system.path(), "Adobe Photoshop 2026", "Uninstall Adobe Photoshop 2026",
                 "com.adobe.uninstall", "1.0");
    makeAdobeApp(system.path(), "Adobe Lightroom Classic", "Adobe Lightroom Classic", "com.adobe.Lightroom",
                 "14");
    makeBundle(system / "Adobe Photoshop 2024/Adobe Photoshop 2024.app", "not a plist");
    makeAdobeApp(home / "Applications", "Adobe After Effects 2024", "Adobe After Effects 2024",
                 "com.adobe.AfterEffects", "24.6");

    const auto found =
        Installer::hostApplications(Installer::applicationsFolders(system.path(), home.path()));
    struct Seen
    {
        std::optional<Host> host;
        std::optional<std::string> version;
        std::optional<std::string> year;
        bool problem;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (const auto& app : found) {
        seen.push_back({app.host, app.version, app.year, app.problem.has_value()});
    }
    const std::vector<Seen> expected = {
        {Host::afterEffects, "25.1", "2025", false}, {Host::illustrator, "29.1", "2025", false},
        {std::nullopt, std::nullopt, "2024", true},  {Host::photoshop, "27.0", "2026", false},
        {Host::premierePro, "22.6", "2022", false},  {Host::premierePro, "25.1", "2025", false},
        {Host::afterEffects, "24.6", "2024", false},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(PlimPanel::applicationLabel(found[1]), "Illustrator 2025 (29.1)");
    EXPECT_EQ(PlimPanel::applicationLabel(found[2]), "Adobe Photoshop 2024");
}
