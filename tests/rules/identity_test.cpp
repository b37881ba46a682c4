#include "rules/identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace PlimPanel;
using namespace std::string_literals;

namespace {

using Parts = std::vector<std::int64_t>;

Version v(std::string_view text)
{
    const auto version = Version::parse(text);
    EXPECT_TRUE(version) << text;
    return version.value_or(*Version::parse("0"));
}

} // namespace

TEST(Version, ParsesOnlyWhatTheWholeTextSpells)
{
    struct Case
    {
        std::string text;
        std::optional<Parts> parts;
    };
    const std::vector<Case> cases = {
        {"1.2.3", Parts{1, 2, 3}},
        {"7", Parts{7}},
        {"1.2.3.4", Parts{1, 2, 3, 4}},
        {"007.0", Parts{7, 0}},
        {"0", Parts{0}},
        {"9223372036854775807", Parts{9223372036854775807}},
        {"00000000000000000000000009223372036854775807.1", Parts{9223372036854775807, 1}},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"1..2", std::nullopt},
        {" 1.2", std::nullopt},
        {"1.2 ", std::nullopt},
        {"1.2\n", std::nullopt},
        {"+1.2", std::nullopt},
        {"-1", std::nullopt},
        {"1.2a", std::nullopt},
        {"1.2-beta", std::nullopt},
        {"v1.2", std::nullopt},
        {"1,2", std::nullopt},
        {"0x1F", std::nullopt},
        {"1.2\0"s, std::nullopt},
        {"\u0661.\u0662", std::nullopt}, // Arabic-Indic digits
        {"\uff11.\uff12", std::nullopt}, // full-width digits
        {"1\u0301.2", std::nullopt},     // combining mark
        {"1.2.3.4.", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto version = Version::parse(c.text);
        EXPECT_EQ(version.has_value(), c.parts.has_value()) << '"' << c.text << '"';
        if (version && c.parts) {
            EXPECT_EQ(version->parts(), *c.parts) << c.text;
        }
    }
}

TEST(Version, TrailingZerosDoNotMatterForEqualityOrOrder)
{
    EXPECT_EQ(v("1.2"), v("1.2.0.0"));
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_EQ(v("1.02"), v("1.2"));
    EXPECT_EQ(v("0"), v("0.0.0.0"));
    EXPECT_FALSE(v("1.2") < v("1.2.0"));
    EXPECT_FALSE(v("1.2.0") < v("1.2"));
    EXPECT_TRUE(v("1.2") <= v("1.2.0"));
    EXPECT_TRUE(v("1.2") >= v("1.2.0"));
    EXPECT_NE(v("1.2"), v("1.2.0.1"));
}

TEST(Version, ComparesPartsAsNumbers)
{
    // Each pair: the first comes before the second.
    const std::vector<std::pair<std::string, std::string>> before = {
        {"1.2", "1.2.1"},    {"1.9", "1.10"},        {"1", "1.0.0.1"},
        {"1.99.99.99", "2"}, {"0.9", "1"},           {"9223372036854775806", "9223372036854775807"},
        {"1.2.3", "1.3"},    {"1.0.0.0", "1.0.0.1"}, {"2.0", "10.0"},
    };
    for (const auto& [a, b] : before) {
        EXPECT_LT(v(a), v(b)) << a << " < " << b;
        EXPECT_GT(v(b), v(a)) << b << " > " << a;
        EXPECT_NE(v(a), v(b));
        EXPECT_FALSE(v(b) < v(a));
        EXPECT_TRUE(v(a) <= v(b));
        EXPECT_FALSE(v(a) >= v(b));
    }
}

TEST(Version, OrderingIsTotalAndAgreesWithEquality)
{
    const std::vector<std::string> texts = {"0",       "0.0.0.1", "1",          "1.0",
                                            "1.0.0.0", "1.2",     "1.02.0",     "1.10",
                                            "1.9",     "2",       "1.99.99.99", "9223372036854775807"};
    for (const auto& a : texts) {
        for (const auto& b : texts) {
            const bool less = v(a) < v(b);
            const bool greater = v(b) < v(a);
            EXPECT_EQ(v(a) == v(b), !less && !greater) << a << " vs " << b;
            EXPECT_FALSE(less && greater) << a << " vs " << b;
        }
    }
    std::vector<Version> sorted;
    for (const auto& text : texts) {
        sorted.push_back(v(text));
    }
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(sorted.front(), v("0"));
    EXPECT_EQ(sorted.back(), v("9223372036854775807"));
}

namespace {

std::string manifest(std::string_view rootAttributes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest " + std::string(rootAttributes) +
           " Version=\"7.0\">\n  <ExtensionList><Extension Id=\"co.plim.panel.main\" Version=\"1.4.2\"/>"
           "</ExtensionList>\n</ExtensionManifest>\n";
}

} // namespace

TEST(ManifestIdentity, ReadsTheRootsTwoAttributes)
{
    struct Case
    {
        std::string name;
        std::string document;
        std::optional<ManifestIdentity> identity;
    };
    const std::vector<Case> cases = {
        {"both", manifest(R"(ExtensionBundleId="co.plim.panel" ExtensionBundleVersion="1.4.2")"),
         ManifestIdentity{"co.plim.panel", "1.4.2"}},
        {"only the identifier", manifest(R"(ExtensionBundleId="co.plim.panel")"),
         ManifestIdentity{"co.plim.panel", std::nullopt}},
        {"only the version", manifest(R"(ExtensionBundleVersion="2")"), ManifestIdentity{std::nullopt, "2"}},
        {"neither", manifest(""), ManifestIdentity{}},
        {"empty values stay present", manifest(R"(ExtensionBundleId="" ExtensionBundleVersion="")"),
         ManifestIdentity{"", ""}},
        {"values are not trimmed",
         manifest(R"(ExtensionBundleId="co.plim.panel " ExtensionBundleVersion=" 1.0")"),
         ManifestIdentity{"co.plim.panel ", " 1.0"}},
        {"entities are expanded",
         manifest(R"(ExtensionBundleId="a&amp;b&#x2192;" ExtensionBundleVersion="&#49;")"),
         ManifestIdentity{"a&b\u2192", "1"}},
        {"attribute names match case exactly",
         manifest(R"(extensionbundleid="co.plim.panel" EXTENSIONBUNDLEVERSION="1.0")"), ManifestIdentity{}},
        {"comments and a declaration come first",
         "<?xml version=\"1.0\"?>\n<!-- built by a tool -->\n<!-- twice -->\n<?pi data?>\n"
         "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\"/>",
         ManifestIdentity{"co.plim.panel", std::nullopt}},
        {"a byte order mark comes first", "\xEF\xBB\xBF<ExtensionManifest ExtensionBundleVersion=\"3\"/>",
         ManifestIdentity{std::nullopt, "3"}},
        {"errors after the root start tag do not matter",
         "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\"><unclosed><</ExtensionManifest>",
         ManifestIdentity{"co.plim.panel", std::nullopt}},
        {"another root name", "<Manifest ExtensionBundleId=\"co.plim.panel\"><ExtensionManifest/></Manifest>",
         std::nullopt},
        {"root name in other case", "<extensionmanifest ExtensionBundleId=\"co.plim.panel\"/>", std::nullopt},
        {"a prefixed root, with the plain name deeper",
         "<x:ExtensionManifest xmlns:x=\"urn:x\" ExtensionBundleId=\"co.plim.panel\">"
         "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\"/></x:ExtensionManifest>",
         std::nullopt},
        {"a root with a default namespace keeps its plain name",
         "<ExtensionManifest xmlns=\"urn:adobe\" ExtensionBundleId=\"co.plim.panel\"/>",
         ManifestIdentity{"co.plim.panel", std::nullopt}},
        {"empty bytes", "", std::nullopt},
        {"not XML", "co.plim.panel 1.4.2\n", std::nullopt},
        {"binary bytes", "\x00\xFF\xFE\x01PK\x03\x04"s, std::nullopt},
        {"only a declaration", "<?xml version=\"1.0\"?>", std::nullopt},
        {"a root start tag cut short", "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\"",
         std::nullopt},
        {"an error before the root", "<!-- -- --><ExtensionManifest ExtensionBundleId=\"co.plim.panel\"/>",
         std::nullopt},
        {"a repeated attribute", "<ExtensionManifest ExtensionBundleId=\"a\" ExtensionBundleId=\"b\"/>",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifestIdentity(c.document), c.identity) << c.name;
    }
}

TEST(ManifestIdentity, DecodesTheDeclaredEncoding)
{
    EXPECT_EQ(manifestIdentity("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                               "<ExtensionManifest ExtensionBundleId=\"caf\xE9\"/>"),
              (ManifestIdentity{"caf\u00e9", std::nullopt}));
    EXPECT_EQ(manifestIdentity("<ExtensionManifest ExtensionBundleId=\"caf\xE9\"/>"), std::nullopt);
}

TEST(ManifestIdentity, NeverReadsPastTheRootStartTag)
{
    // Megabytes of garbage after the root's start tag change nothing.
    std::string document =
        "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\" ExtensionBundleVersion=\"1.0\">";
    document += std::string(8 << 20, '<');
    EXPECT_EQ(manifestIdentity(document), (ManifestIdentity{"co.plim.panel", "1.0"}));
}

TEST(ManifestIdentity, FindsARootAfterALongPrologue)
{
    const std::string document = "<!--" + std::string(3 << 20, 'x') + "-->" +
                                 "<ExtensionManifest ExtensionBundleVersion=\"" + std::string(100000, '9') +
                                 "\"/>";
    const auto identity = manifestIdentity(document);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->version, std::string(100000, '9'));
}

namespace {

// Ten levels of ten references each: fully expanded, a thousand million copies of the last text.
std::string laughs(std::string_view kind = "")
{
    std::string doctype = "<!DOCTYPE ExtensionManifest [\n<!ENTITY " + std::string(kind) + "lol0 \"lol\">\n";
    const std::string reference = kind.empty() ? "&" : "%";
    for (int level = 1; level <= 10; ++level) {
        doctype += "<!ENTITY " + std::string(kind) + "lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) {
            doctype += reference + "lol" + std::to_string(level - 1) + ";";
        }
        doctype += "\">\n";
    }
    return doctype;
}

} // namespace

TEST(ManifestIdentity, RefusesEntityExpansionBombs)
{
    // Declared but never used: harmless, the root is read as usual.
    EXPECT_EQ(manifestIdentity(laughs() + "]><ExtensionManifest ExtensionBundleId=\"co.plim.panel\"/>"),
              (ManifestIdentity{"co.plim.panel", std::nullopt}));
    // Used inside the root's attributes: the parse stops before the root is reported.
    EXPECT_EQ(manifestIdentity(laughs() + "]><ExtensionManifest ExtensionBundleId=\"&lol10;\"/>"),
              std::nullopt);
    EXPECT_EQ(manifestIdentity(laughs() + "]><ExtensionManifest ExtensionBundleId=\"co.plim.panel\" "
                                          "ExtensionBundleVersion=\"&lol9;&lol9;\"/>"),
              std::nullopt);
    // Parameter entities expanded inside the document type, before the root.
    EXPECT_EQ(manifestIdentity(laughs("% ") + "<!ENTITY big \"%lol10;\">]><ExtensionManifest/>"),
              std::nullopt);
    // After the root's start tag nothing is expanded at all.
    EXPECT_EQ(manifestIdentity(laughs() + "]><ExtensionManifest ExtensionBundleId=\"co.plim.panel\">"
                                          "&lol10;&lol10;</ExtensionManifest>"),
              (ManifestIdentity{"co.plim.panel", std::nullopt}));
}

TEST(ManifestIdentity, ExpandsSmallInternalEntities)
{
    EXPECT_EQ(manifestIdentity("<!DOCTYPE ExtensionManifest [<!ENTITY id \"co.plim.panel\">]>"
                               "<ExtensionManifest ExtensionBundleId=\"&id;\"/>"),
              (ManifestIdentity{"co.plim.panel", std::nullopt}));
}

TEST(ManifestIdentity, ReadsNoExternalEntity)
{
    const std::string file = PLIM_TEST_DATA "/manifest/external.txt";
    // Used in an attribute, an external entity is an error, so there is no root.
    EXPECT_EQ(manifestIdentity("<!DOCTYPE ExtensionManifest [<!ENTITY ext SYSTEM \"file://" + file +
                               "\">]><ExtensionManifest ExtensionBundleId=\"&ext;\"/>"),
              std::nullopt);
    // An external document type and external parameter entities are not fetched; their
    // declarations would have supplied the identifier.
    EXPECT_EQ(manifestIdentity("<!DOCTYPE ExtensionManifest SYSTEM \"file://" + file +
                               "\"><ExtensionManifest ExtensionBundleVersion=\"1\"/>"),
              (ManifestIdentity{std::nullopt, "1"}));
    EXPECT_EQ(manifestIdentity("<!DOCTYPE ExtensionManifest [<!ENTITY % ext SYSTEM \"file://" + file +
                               "\"> %ext;]><ExtensionManifest ExtensionBundleVersion=\"1\"/>"),
              (ManifestIdentity{std::nullopt, "1"}));
}
