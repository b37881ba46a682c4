#include "rules/identity.h"

#include <gtest/gtest.h>

using namespace PlimPanel;

TEST(Version, ParsesDottedParts)
{
    const auto version = Version::parse("1.2.3");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->parts(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0.0"));
    EXPECT_LT(*Version::parse("1.9"), *Version::parse("1.10"));
}

TEST(ManifestIdentity, ReadsRootAttributes)
{
    const auto identity = manifestIdentity(
        R"(<?xml version="1.0"?><ExtensionManifest ExtensionBundleId="co.plim.panel" ExtensionBundleVersion="1.4.2"/>)");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->bundleID, "co.plim.panel");
    EXPECT_EQ(identity->version, "1.4.2");
}
