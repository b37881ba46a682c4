#pragma once

#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <plist/plist.h>
#include <stdexcept>
#include <string>
#include <utility>

namespace PlimTest {

enum class PlistForm
{
    xml,
    binary,
};

// An Info.plist naming `identifier` and `version`, written as Apple writes either form.
inline std::string infoPlist(const std::string& identifier, const std::string& version, PlistForm form)
{
    if (form == PlistForm::xml) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n<dict>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>" +
               identifier + "</string>\n\t<key>CFBundleShortVersionString</key>\n\t<string>" + version +
               "</string>\n\t<key>LSMinimumSystemVersion</key>\n\t<string>12.0</string>\n"
               "\t<key>CFBundleSupportedPlatforms</key>\n\t<array><string>MacOSX</string></array>\n"
               "</dict>\n</plist>\n";
    }
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    plist_dict_set_item(dict, "LSRequiresNativeExecution", plist_new_bool(1));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(dict, &bytes, &length);
    plist_free(dict);
    if (bytes == nullptr) {
        throw std::runtime_error("cannot write a binary property list");
    }
    std::string text(bytes, length);
    std::free(bytes);
    return text;
}

// A bundle at `place` (…/Name.app) whose Contents/Info.plist holds `plist`.
inline std::filesystem::path makeBundle(const std::filesystem::path& place, std::string_view plist)
{
    writeFile(place / "Contents/Info.plist", plist);
    return place;
}

// A host application installed as Adobe installs it: `folder`/`release`/`bundleName`.
inline std::filesystem::path makeAdobeApp(const std::filesystem::path& folder, const std::string& release,
                                          const std::string& bundleName, const std::string& identifier,
                                          const std::string& version, PlistForm form = PlistForm::xml)
{
    return makeBundle(folder / release / (bundleName + ".app"), infoPlist(identifier, version, form));
}

// The four hosts of every year from `first` to `last`, side by side as Adobe installs them (Premiere
// Pro with a new bundle id each year), version YY.1, binary and XML plists in turn.
inline void makeAdobeYears(const std::filesystem::path& folder, int first, int last)
{
    const std::pair<const char*, const char*> hosts[] = {
        {"Adobe Premiere Pro", "com.adobe.PremierePro."},
        {"Adobe After Effects", "com.adobe.AfterEffects"},
        {"Adobe Illustrator", "com.adobe.illustrator"},
        {"Adobe Photoshop", "com.adobe.Photoshop"},
    };
    for (int year = first; year <= last; ++year) {
        for (const auto& [name, id] : hosts) {
            const std::string release = std::string(name) + " " + std::to_string(year);
            const std::string identifier = std::string(id);
            const std::string bundleID =
                identifier.ends_with(".") ? identifier + std::to_string(year - 2000) : identifier;
            makeAdobeApp(folder, release, release, bundleID, std::to_string(year - 2000) + ".1",
                         year % 2 ? PlistForm::binary : PlistForm::xml);
        }
    }
}

} // namespace PlimTest
