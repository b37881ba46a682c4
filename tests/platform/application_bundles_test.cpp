#include "platform/application_bundles.h"
#include "platform/property_list.h"

#include "tests/support/app_bundle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

using namespace Platform;
using namespace PlimTest;
namespace fs = std::filesystem;

namespace {

bool anything(std::string_view)
{
    return true;
}

} // namespace

TEST(ApplicationBundles, ReadsXmlAndBinaryInfoPlists)
{
    for (const PlistForm form : {PlistForm::xml, PlistForm::binary}) {
        TempDir apps;
        makeAdobeApp(apps.path(), "Adobe Premiere Pro 2025", "Adobe Premiere Pro 2025",
                     "com.adobe.PremierePro.25", "25.1.0", form);
        const auto found = applicationBundles(apps.path(), anything);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].place, apps / "Adobe Premiere Pro 2025/Adobe Premiere Pro 2025.app");
        EXPECT_EQ(found[0].identifier, "com.adobe.PremierePro.25");
        EXPECT_EQ(found[0].shortVersion, "25.1.0");
        EXPECT_EQ(found[0].problem, std::nullopt);
    }
}

TEST(ApplicationBundles, SaysWhyABundleCannotBeRead)
{
    const std::string noIdentifier =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleShortVersion"
        "String</key><string>1.0</string></dict></plist>";
    const std::string notADictionary = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<?xml version=\"1.0\"?><plist><dict><key>CFBundleIdentifier",
         "its Info.plist is not a property list"},
        {"bplist00\x01\x02garbage", "its Info.plist is not a property list"},
        {"", "its Info.plist is not a property list"},
        {notADictionary, "its Info.plist is not a property list"},
        {noIdentifier, "its Info.plist names no bundle identifier"},
        {std::string(infoPlistLimit + 1, ' '), "its Info.plist is larger than 1 MiB"},
    };
    for (const auto& [plist, problem] : cases) {
        TempDir apps;
        makeBundle(apps / "Adobe Photoshop 2025/Adobe Photoshop 2025.app", plist);
        const auto found = applicationBundles(apps.path(), anything);
        ASSERT_EQ(found.size(), 1u) << problem;
        EXPECT_EQ(found[0].problem, problem);
    }
    TempDir apps;
    fs::create_directories(apps / "Adobe Photoshop 2025/Adobe Photoshop 2025.app");
    EXPECT_EQ(readApplicationBundle(apps / "Adobe Photoshop 2025/Adobe Photoshop 2025.app").problem,
              "it has no Contents folder");
}

TEST(ApplicationBundles, LooksAtTheDepthsAdobeInstallsAtAndFollowsNoLink)
{
    TempDir apps;
    TempDir elsewhere;
    const std::string plist = infoPlist("com.adobe.Photoshop", "26.0", PlistForm::xml);
    makeBundle(apps / "Adobe Photoshop 2025/Adobe Photoshop 2025.app", plist);
    makeBundle(apps / "Adobe Photoshop Beta.app", plist);
    makeBundle(apps / "Adobe Photoshop 2023/Nested/Adobe Photoshop 2023.app", plist);
    makeBundle(apps / "Unwanted/Adobe Photoshop 2024.app", plist);
    // Links out of the folder: a release folder, a bundle, a bundle's Contents and its Info.plist.
    makeBundle(elsewhere / "Adobe Photoshop 2022/Adobe Photoshop 2022.app", plist);
    makeBundle(elsewhere / "Adobe Photoshop 2021.app", plist);
    makeBundle(elsewhere / "Other.app", plist);
    fs::create_directory_symlink(elsewhere / "Adobe Photoshop 2022", apps / "Adobe Photoshop 2022");
    fs::create_directory_symlink(elsewhere / "Adobe Photoshop 2021.app", apps / "Adobe Photoshop 2021.app");
    fs::create_directories(apps / "Adobe Photoshop 2020/Adobe Photoshop 2020.app");
    fs::create_directory_symlink(elsewhere / "Other.app/Contents",
                                 apps / "Adobe Photoshop 2020/Adobe Photoshop 2020.app/Contents");
    fs::create_directories(apps / "Adobe Photoshop 2019/Adobe Photoshop 2019.app/Contents");
    fs::create_symlink(elsewhere / "Other.app/Contents/Info.plist",
                       apps / "Adobe Photoshop 2019/Adobe Photoshop 2019.app/Contents/Info.plist");

    const auto found =
        applicationBundles(apps.path(), [](std::string_view name) { return name != "Unwanted"; });
    std::vector<std::pair<fs::path, std::optional<std::string>>> seen;
    for (const auto& bundle : found) {
        seen.emplace_back(bundle.place.lexically_relative(apps.path()), bundle.problem);
    }
    const std::vector<std::pair<fs::path, std::optional<std::string>>> expected = {
        {"Adobe Photoshop 2019/Adobe Photoshop 2019.app", "its Info.plist cannot be read"},
        {"Adobe Photoshop 2020/Adobe Photoshop 2020.app", "it has no Contents folder"},
        {"Adobe Photoshop 2025/Adobe Photoshop 2025.app", std::nullopt},
        {"Adobe Photoshop Beta.app", std::nullopt},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(applicationBundles(apps / "missing", anything).empty());
}

TEST(PropertyList, KeepsOnlyTheStringsAsked)
{
    const auto strings = propertyListStrings(infoPlist("com.adobe.illustrator", "29.1", PlistForm::binary),
                                             {"CFBundleIdentifier", "LSRequiresNativeExecution", "Absent"});
    ASSERT_TRUE(strings);
    EXPECT_EQ(*strings,
              (std::map<std::string, std::string>{{"CFBundleIdentifier", "com.adobe.illustrator"}}));
}
