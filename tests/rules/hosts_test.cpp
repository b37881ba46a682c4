#include "rules/hosts.h"

#include <gtest/gtest.h>

using namespace PlimPanel;

TEST(Hosts, RecognisesHostApplicationsByBundleIdentifier)
{
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"com.adobe.PremierePro.24", "Premiere Pro"},
        {"com.adobe.premierepro", "Premiere Pro"},
        {"com.adobe.premiereprox", "Premiere Pro"},
        {"com.adobe.AfterEffects", "After Effects"},
        {"COM.ADOBE.AFTEREFFECTS", "After Effects"},
        {"com.adobe.AfterEffects.render", "After Effects"},
        {"com.adobe.aftereffectsx", std::nullopt},
        {"com.adobe.illustrator", "Illustrator"},
        {"com.adobe.Illustrator", "Illustrator"},
        {"com.adobe.illustrator.beta", std::nullopt},
        {"com.adobe.Photoshop", "Photoshop"},
        {"com.adobe.photoshop.beta", std::nullopt},
        {"com.adobe.photoshopx", std::nullopt},
        {"com.adobe.acc.AdobeCreativeCloud", std::nullopt},
        {"org.example.com.adobe.photoshop", std::nullopt},
        {" com.adobe.photoshop", std::nullopt},
        {"", std::nullopt},
        // Full lower-casing: the Kelvin sign lowers to k and the dotted capital I to i plus a dot.
        {"COM.ADOBE.PHOTOSHOP", "Photoshop"},
        {"com.adobe.AFTEREFFECTS.\u212A", "After Effects"},
        {"com.adobe.\u0130llustrator", std::nullopt},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(hostApp(id), name) << id.value_or("(absent)");
    }
}

TEST(Hosts, SaysKnownNamesInTheirOwnOrder)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""},
        {{"Photoshop"}, "Photoshop"},
        {{"Photoshop", "Premiere Pro"}, "Premiere Pro and Photoshop"},
        {{"Photoshop", "Illustrator", "After Effects", "Premiere Pro"},
         "Premiere Pro, After Effects, Illustrator and Photoshop"},
        {{"Illustrator", "Premiere Pro", "Photoshop"}, "Premiere Pro, Illustrator and Photoshop"},
        {{"Photoshop", "Photoshop"}, "Photoshop"},
        {{"Finder", "photoshop", "Photoshop "}, ""},
        {{"Finder", "After Effects", "Safari", "After Effects"}, "After Effects"},
    };
    for (const auto& [names, said] : cases) {
        EXPECT_EQ(spoken(names), said);
    }
}

TEST(Hosts, SuccessMessageNamesWhatToRestart)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{},
         "Plim panel 1.4.0 installed. Open Premiere Pro, After Effects, Illustrator or Photoshop, then "
         "choose "
         "Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim."},
        {{"Photoshop", "After Effects", "Photoshop"},
         "Plim panel 1.4.0 installed. Quit and reopen After Effects and Photoshop, then choose "
         "Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim."},
        {{"Illustrator"},
         "Plim panel 1.4.0 installed. Quit and reopen Illustrator, then choose "
         "Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim."},
    };
    for (const auto& [running, message] : cases) {
        EXPECT_EQ(successMessage("1.4.0", running), message);
    }
    EXPECT_EQ(successMessage("", {}),
              "Plim panel  installed. Open Premiere Pro, After Effects, Illustrator or "
              "Photoshop, then choose Window \xE2\x86\x92 Extensions \xE2\x86\x92 Plim.");
}
