// The build's use of the signature: the demo panel it signs verifies, and a carried archive whose
// signature does not verify stops the build with the reason (the same script the build runs).
#include "platform/process.h"
#include "signature/signature.h"
#include "signature/signing.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono;
using PlimTest::TempDir;

Signature::Identity testIdentity()
{
    const auto now = floor<seconds>(system_clock::now());
    return std::get<Signature::Identity>(
        Signature::makeIdentity({"Plim Carried", now - hours(24), now + hours(24 * 30), 1024}));
}

void writeSignedPanel(const std::filesystem::path& archive)
{
    const std::vector<Signature::PanelFile> files = {
        {"CSXS/manifest.xml",
         "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\" ExtensionBundleVersion=\"2.0.0\"/>"},
        {"index.html", "<html>Plim</html>"},
    };
    ASSERT_FALSE(Signature::writeSignedArchive(files, testIdentity(), archive).has_value());
}

Platform::ChildResult carry(const std::filesystem::path& archive, const std::filesystem::path& output)
{
    return Platform::defaultProcessRunner()->run(PLIM_CMAKE,
                                                 {"-DZXP=" + archive.string(), "-DOUTPUT=" + output.string(),
                                                  "-DVERIFIER=" PLIM_SIGN_TOOL, "-P", PLIM_CARRY_SCRIPT});
}

TEST(Build, TheDemoPanelCarriesASignatureThatVerifies)
{
    const auto verified = Signature::verifyArchive(PLIM_BUILT_ZXP, system_clock::now());
    const auto* valid = std::get_if<Signature::Valid>(&verified.verdict);
    ASSERT_NE(valid, nullptr) << Signature::describe(verified.verdict);
    EXPECT_EQ(valid->signer, "CN=Plim Panel (development build)");
}

TEST(Build, CarriesOnlyAnArchiveWhoseSignatureVerifies)
{
    struct Case
    {
        std::string name;
        std::function<void(std::string& bytes)> edit;
        std::string reason; // empty: carried
    };
    const std::vector<Case> cases = {
        {"as signed", [](std::string&) {}, ""},
        {"one byte changed",
         [](std::string& bytes) {
             // The signature's own bytes are compressed; change the last byte of the stored mimetype.
             const auto at = bytes.find("air-ucf-package+zip");
             ASSERT_NE(at, std::string::npos);
             bytes[at + 18] = 'Z';
         },
         "a file does not match its signed digest: mimetype"},
        {"not an archive", [](std::string& bytes) { bytes = "not a zip"; }, "malformed: not a ZIP archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        writeSignedPanel(tmp / "signed.zxp");
        std::string bytes = PlimTest::readFile(tmp / "signed.zxp");
        c.edit(bytes);
        PlimTest::writeFile(tmp / "given.zxp", bytes);
        auto result = carry(tmp / "given.zxp", tmp / "build/PlimPanel.zxp");
        // CMake wraps its messages; read them as one line.
        std::string flat;
        for (char ch : result.errorText) {
            const bool space = ch == ' ' || ch == '\n';
            if (!space || (!flat.empty() && flat.back() != ' ')) {
                flat += space ? ' ' : ch;
            }
        }
        result.errorText = flat;
        if (c.reason.empty()) {
            EXPECT_EQ(result.status, 0) << result.errorText;
            EXPECT_EQ(PlimTest::readFile(tmp / "build/PlimPanel.zxp"), bytes);
        } else {
            EXPECT_NE(result.status, 0);
            EXPECT_NE(result.errorText.find("cannot be carried: the panel's signature does not verify: " +
                                            c.reason),
                      std::string::npos)
                << result.errorText;
            EXPECT_FALSE(std::filesystem::exists(tmp / "build/PlimPanel.zxp"));
        }
    }
}

TEST(Build, SignsAFolderWithAThrowawayIdentityMadeOnceInTheBuildTree)
{
    TempDir tmp;
    PlimTest::writeFile(tmp / "panel/CSXS/manifest.xml", "<ExtensionManifest/>");
    PlimTest::writeFile(tmp / "panel/index.html", "<html/>");
    const auto runner = Platform::defaultProcessRunner();
    const auto sign = [&](const std::string& archive) {
        return runner->run(PLIM_SIGN_TOOL, {"sign", (tmp / "panel").string(), (tmp / archive).string(),
                                            (tmp / "signing").string()});
    };
    ASSERT_EQ(sign("first.zxp").status, 0);
    const std::string certificate = PlimTest::readFile(tmp / "signing/certificate.pem");
    struct stat key
    {
    };
    ASSERT_EQ(::stat((tmp / "signing/key.pem").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    ASSERT_EQ(sign("second.zxp").status, 0);
    EXPECT_EQ(PlimTest::readFile(tmp / "signing/certificate.pem"), certificate);
    EXPECT_EQ(PlimTest::readFile(tmp / "first.zxp"), PlimTest::readFile(tmp / "second.zxp"));
    EXPECT_TRUE(
        Signature::isValid(Signature::verifyArchive(tmp / "second.zxp", system_clock::now()).verdict));
}

} // namespace
