#include "rules/compatibility.h"

#include <gtest/gtest.h>

using namespace PlimPanel;

namespace {

HostApplication app(Host host, std::string version, std::string year)
{
    HostApplication made;
    made.place = "/Applications/x.app";
    made.host = host;
    made.bundleID = "id";
    made.version = std::move(version);
    made.year = std::move(year);
    return made;
}

HostApplication unreadable(std::filesystem::path place, std::string problem)
{
    HostApplication made;
    made.place = std::move(place);
    made.problem = std::move(problem);
    return made;
}

} // namespace

TEST(Compatibility, ReadsEveryBracketFormOfARange)
{
    struct Case
    {
        std::string range;
        std::string version;
        std::optional<bool> admitted; // nothing: the range is not one
    };
    const std::vector<Case> cases = {
        {"[15.0,99.9]", "15.0", true},
        {"[15.0,99.9]", "15", true},
        {"[15.0,99.9]", "14.9.9", false},
        {"[15.0,99.9]", "99.9", true},
        {"[15.0,99.9]", "99.9.1", false},
        {"[15.0,99.9]", "99.10", false},
        {"(15.0,99.9)", "15.0", false},
        {"(15.0,99.9)", "15.0.0.1", true},
        {"(15.0,99.9)", "99.9", false},
        {"[15.0,99.9)", "99.9", false},
        {"(15.0,99.9]", "99.9", true},
        {"[ 15.0 , 99.9 ]", "20", true},
        {"15.0", "15.0", true},
        {"15.0", "14.9", false},
        {"15.0", "400", true},
        {"[23.0,23.0]", "23", true},
        {"", "1", std::nullopt},
        {"[15.0]", "15", std::nullopt},
        {"[15.0,", "15", std::nullopt},
        {"15.0,99.9", "15", std::nullopt},
        {"[99.9,15.0]", "20", std::nullopt},
        {"[15.x,99.9]", "20", std::nullopt},
        {"{15.0,99.9}", "20", std::nullopt},
        {"[,99.9]", "20", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto range = VersionRange::parse(c.range);
        ASSERT_EQ(range.has_value(), c.admitted.has_value()) << c.range;
        if (range) {
            const Version v = *Version::parse(c.version);
            EXPECT_EQ(range->admitsLow(v) && range->admitsHigh(v), *c.admitted)
                << c.range << " " << c.version;
        }
    }
}

TEST(Compatibility, KnowsTheCepEachReleaseCarries)
{
    const std::vector<std::tuple<Host, std::string, std::optional<int>>> cases = {
        {Host::premierePro, "25.0", 12},        {Host::premierePro, "24.6", 11},
        {Host::premierePro, "15.4", 11},        {Host::premierePro, "15.3", 10},
        {Host::premierePro, "14.0", 9},         {Host::premierePro, "9.0", std::nullopt},
        {Host::afterEffects, "25.1", 12},       {Host::afterEffects, "18.4", 11},
        {Host::afterEffects, "17.1.3", 9},      {Host::illustrator, "29.5", 11},
        {Host::illustrator, "29.5.1", 12},      {Host::illustrator, "25.2", 10},
        {Host::photoshop, "25.11", 11},         {Host::photoshop, "25.12", 12},
        {Host::photoshop, "27.0", 12},          {Host::photoshop, "23.0", 11},
        {Host::photoshop, "not", std::nullopt},
    };
    for (const auto& [host, version, cep] : cases) {
        EXPECT_EQ(cepOf(host, version), cep) << hostName(host) << " " << version;
    }
}

TEST(Compatibility, EveryCepRowIsAVersionWithItsSource)
{
    for (const CepRelease& row : cepReleases()) {
        EXPECT_TRUE(Version::parse(row.from)) << row.from;
        EXPECT_TRUE(row.source.starts_with("https://github.com/Adobe-CEP/CEP-Resources/")) << row.source;
    }
}

TEST(Compatibility, ReadsTheHostsAndRuntimeOfAManifest)
{
    const std::string manifest = R"(<?xml version="1.0"?>
<ExtensionManifest ExtensionBundleId="co.plim.panel" ExtensionBundleVersion="1.2.0">
  <ExecutionEnvironment>
    <HostList><Host Name="PPRO" Version="[23.0,99.9]"/><Host Name="PHXS"/></HostList>
    <RequiredRuntimeList><RequiredRuntime Name="Other" Version="1"/><RequiredRuntime Name="CSXS" Version="9.0"/></RequiredRuntimeList>
  </ExecutionEnvironment>
</ExtensionManifest>)";
    const auto needs = panelNeeds(manifest);
    ASSERT_TRUE(needs);
    EXPECT_EQ(needs->hosts, (std::vector<HostNeed>{{"PPRO", "[23.0,99.9]"}, {"PHXS", std::nullopt}}));
    EXPECT_EQ(needs->runtime, "9.0");

    for (const std::string bad : {"", "not xml", "<Other><Host Name=\"PPRO\" Version=\"1\"/></Other>",
                                  "<ExtensionManifest><HostList>"}) {
        EXPECT_FALSE(panelNeeds(bad)) << bad;
    }
    const std::string external = R"(<!DOCTYPE ExtensionManifest [<!ENTITY e SYSTEM "file:///etc/passwd">]>
<ExtensionManifest><HostList><Host Name="&e;" Version="1"/></HostList></ExtensionManifest>)";
    // An external entity is never read: expat refuses it in an attribute, and the manifest with it.
    EXPECT_FALSE(panelNeeds(external));
}

TEST(Compatibility, DecidesWhetherEachApplicationShowsThePanel)
{
    const PanelNeeds needs{
        {{"PPRO", "[23.0,99.9]"}, {"AEFT", "[18.0,25.0)"}, {"PHSP", "[22.0,99.9]"}, {"ILST", "[x"}}, "12.0"};
    struct Case
    {
        HostApplication app;
        Verdict::Fit fit;
        std::string sentence;
    };
    const std::vector<Case> cases = {
        {app(Host::premierePro, "25.1", "2025"), Verdict::Fit::shows,
         "Premiere Pro 2025 (25.1) shows this panel."},
        {app(Host::premierePro, "22.6", "2022"), Verdict::Fit::tooOld,
         "Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later."},
        {app(Host::afterEffects, "25.0", "2025"), Verdict::Fit::tooNew,
         "After Effects 2025 (25.0) is too new for this panel; it needs 25.0 or an earlier version."},
        {app(Host::afterEffects, "24.6", "2024"), Verdict::Fit::cepTooOld,
         "After Effects 2024 (24.6) is too old for this panel; it needs CEP 12, and this release has CEP "
         "11."},
        // Photoshop answers to PHSP as well as PHXS.
        {app(Host::photoshop, "27.0", "2026"), Verdict::Fit::shows,
         "Photoshop 2026 (27.0) shows this panel."},
        {app(Host::illustrator, "29.1", "2025"), Verdict::Fit::unknown,
         "Whether Illustrator 2025 (29.1) shows this panel is not known: the panel\u2019s version range for "
         "it "
         "cannot be read."},
        {app(Host::premierePro, "25.x", "2025"), Verdict::Fit::unknown,
         "Whether Premiere Pro 2025 (25.x) shows this panel is not known: its version cannot be read."},
        {unreadable("/Applications/Adobe Photoshop 2025/Adobe Photoshop 2025.app",
                    "its Info.plist is not a property list"),
         Verdict::Fit::unknown,
         "Whether Adobe Photoshop 2025 shows this panel is not known: its Info.plist is not a property "
         "list."},
    };
    for (const auto& c : cases) {
        const Verdict v = verdict(c.app, needs);
        EXPECT_EQ(v.fit, c.fit) << c.sentence;
        EXPECT_EQ(verdictSentence(c.app, v), c.sentence);
    }

    const PanelNeeds premiereOnly{{{"PPRO", "15.0"}}, std::nullopt};
    EXPECT_EQ(verdict(app(Host::illustrator, "29.1", "2025"), premiereOnly).fit, Verdict::Fit::notListed);
    EXPECT_EQ(verdict(app(Host::premierePro, "10.0", ""), premiereOnly).fit, Verdict::Fit::tooOld);
    // With no runtime asked, a release the CEP table does not reach still shows it.
    EXPECT_EQ(verdict(app(Host::premierePro, "15.0", ""), premiereOnly).fit, Verdict::Fit::shows);
    EXPECT_EQ(verdict(app(Host::premierePro, "25.1", ""), std::nullopt).fit, Verdict::Fit::unknown);
    const PanelNeeds oldRelease{{{"PPRO", "1.0"}}, "4.0"};
    EXPECT_EQ(verdict(app(Host::premierePro, "9.0", ""), oldRelease).fit, Verdict::Fit::unknown);
}

TEST(Compatibility, NotesOnlyTheApplicationsThatKeepThePanelAway)
{
    const PanelNeeds needs{{{"PPRO", "[23.0,99.9]"}, {"AEFT", "[23.0,99.9]"}, {"PHSP", "[23.0,99.9]"}},
                           "9.0"};
    const std::vector<HostApplication> inRange = {app(Host::premierePro, "25.1", "2025"),
                                                  app(Host::afterEffects, "25.1", "2025"),
                                                  app(Host::photoshop, "27.0", "2026")};
    EXPECT_EQ(appearanceNote(inRange, needs), std::nullopt);
    EXPECT_EQ(appearanceNote({}, needs), std::nullopt);

    std::vector<HostApplication> oneOld = inRange;
    oneOld.push_back(app(Host::premierePro, "22.6", "2022"));
    oneOld.push_back(app(Host::illustrator, "29.0", "2025"));
    EXPECT_EQ(appearanceNote(oneOld, needs), "Premiere Pro 2022 (22.6) is too old for this panel; it needs "
                                             "23.0 or later. Illustrator 2025 (29.0) is "
                                             "not among the applications this panel is made for.");
}
