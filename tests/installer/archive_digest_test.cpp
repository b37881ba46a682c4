#include "installer/archive_digest.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveDigest, IsTheSha256OfTheWholeFileInLowercaseHex)
{
    PlimTest::TempDir tmp;
    const struct
    {
        std::string contents;
        std::string digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Longer than one read, and not a multiple of it.
        {std::string(200'001, 'a'), "299c0ddb1d4e35143ab7ea9f57c435d09dc425da1ad5d941c7028a234f4af719"},
    };
    for (const auto& c : cases) {
        PlimTest::writeFile(tmp / "PlimPanel.zxp", c.contents);
        EXPECT_EQ(Installer::archiveDigest(tmp / "PlimPanel.zxp"), c.digest) << c.contents.size();
    }
}

TEST(ArchiveDigest, IsNothingForWhatCannotBeRead)
{
    PlimTest::TempDir tmp;
    EXPECT_EQ(Installer::archiveDigest(tmp / "missing.zxp"), std::nullopt);
    EXPECT_EQ(Installer::archiveDigest(tmp.path()), std::nullopt);
}

} // namespace
