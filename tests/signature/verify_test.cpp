#include "signature/signature.h"
#include "signature/signing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_stamp_authority.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <zip.h>

#include <functional>
#include <sys/stat.h>

namespace Signature {
// Verdicts in failure messages as the command line would print them.
void PrintTo(const Verdict& verdict, std::ostream* out)
{
    *out << describe(verdict);
}
} // namespace Signature

namespace {

using namespace Signature;
using namespace std::chrono;
using PlimTest::TempDir;

Time day(int y, unsigned m, unsigned d)
{
    return sys_days(year_month_day(year(y), month(m), std::chrono::day(d)));
}

const Time now = day(2026, 6, 1);

Identity made(Made<Identity> identity)
{
    if (auto* problem = std::get_if<Problem>(&identity)) {
        throw std::runtime_error(problem->reason);
    }
    return std::get<Identity>(identity);
}

// The keys and certificates the fixtures sign with, made once: RSA keys take a while.
struct Keys
{
    Identity signer = made(makeIdentity({"Plim Test", day(2024, 1, 1), day(2034, 1, 1), 1024}));
    Identity stranger = made(makeIdentity({"Someone Else", day(2024, 1, 1), day(2034, 1, 1), 1024}));
    Identity expired = made(makeIdentity({"Plim Old", day(2018, 1, 1), day(2020, 1, 1), 1024}));
    Identity root = made(makeIdentity({.commonName = "Plim Root",
                                       .validFrom = day(2020, 1, 1),
                                       .validUntil = day(2040, 1, 1),
                                       .keyBits = 2048,
                                       .authority = true}));
    Identity issued = made(makeIdentity({"Plim Issued", day(2024, 1, 1), day(2030, 1, 1), 2048, &root}));
    Identity authority = made(makeIdentity({.commonName = "Plim Time",
                                            .validFrom = day(2015, 1, 1),
                                            .validUntil = day(2040, 1, 1),
                                            .keyBits = 1024,
                                            .timeStamping = true}));

    static const Keys& get()
    {
        static const Keys keys;
        return keys;
    }
};

std::vector<PanelFile> panelFiles()
{
    return {
        {"CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=\"co.plim.panel\"/>\n"},
        {"index.html", "<html>Plim</html>\n"},
        {"icons/icon@2x.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"js/main file.js", "console.log('plim');\n"},
        {".debug", "<ExtensionList/>\n"},
    };
}

std::string signedXml(const std::vector<PanelFile>& files, const Identity& identity,
                      const SigningOptions& options = {})
{
    auto xml = signaturesXml(files, identity, options);
    if (auto* problem = std::get_if<Problem>(&xml)) {
        throw std::runtime_error(problem->reason);
    }
    return std::get<std::string>(xml);
}

void replaceOnce(std::string& text, std::string_view from, std::string_view to)
{
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

std::string between(const std::string& text, std::string_view open, std::string_view close)
{
    const auto start = text.find(open) + open.size();
    return text.substr(start, text.find(close, start) - start);
}

// What goes into one fixture archive: the files as signed, then as packed.
struct Fixture
{
    std::vector<PanelFile> files = panelFiles();
    Identity identity = Keys::get().signer;
    SigningOptions options = {};
    std::function<void(std::string& xml)> editXml = [](std::string&) {};
    std::function<void(std::vector<PanelFile>& packed)> editPacked = [](std::vector<PanelFile>&) {};

    std::string archiveBytes(const TempDir& tmp) const
    {
        std::vector<PanelFile> packed = files;
        packed.insert(packed.begin(), {"mimetype", "application/vnd.adobe.air-ucf-package+zip"});
        std::string xml = signedXml(packed, identity, options);
        editXml(xml);
        packed.push_back({"META-INF/signatures.xml", xml});
        editPacked(packed);
        const auto path = tmp / "panel.zxp";
        if (auto problem = writeArchive(packed, path)) {
            throw std::runtime_error(problem->reason);
        }
        return PlimTest::readFile(path);
    }
};

TEST(Verify, AnswersEachFixtureOfTheTable)
{
    const Keys& keys = Keys::get();
    const PlimTest::TimeStampAuthority authority(keys.authority, day(2019, 6, 1) + hours(12));
    const PlimTest::TimeStampAuthority late(keys.authority, day(2021, 6, 1));
    using Form = PlimTest::TimeStampAuthority::Form;
    auto stampedBy = [](const PlimTest::TimeStampAuthority& tsa, const EVP_MD* md, Form form) {
        return [&tsa, md, form](std::string_view data) { return tsa.stamp(data, md, form); };
    };

    struct Case
    {
        std::string name;
        Fixture fixture;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {"rsa-sha256", {}, Valid{"CN=Plim Test", day(2034, 1, 1)}},
        {"rsa-sha1",
         {.options = {.method = SignatureMethod::rsaSha1}},
         Valid{"CN=Plim Test", day(2034, 1, 1)}},
        {"with its chain", {.identity = keys.issued}, Valid{"CN=Plim Issued", day(2030, 1, 1)}},
        {"one file changed",
         {.editPacked = [](auto& packed) { packed[2].bytes = "<html>Plim, changed</html>\n"; }},
         FileChanged{"index.html"}},
        {"an unlisted file",
         {.editPacked =
              [](auto& packed) {
                  packed.push_back({"js/extra.js", "alert(1)"});
              }},
         FileUnlisted{"js/extra.js"}},
        {"a listed file missing",
         {.editPacked =
              [](auto& packed) { std::erase_if(packed, [](auto& f) { return f.path == ".debug"; }); }},
         FileMissing{".debug"}},
        {"the mimetype changed",
         {.editPacked = [](auto& packed) { packed[0].bytes = "application/zip"; }},
         FileChanged{"mimetype"}},
        {"the Manifest edited",
         {.editXml = [](std::string& xml) { replaceOnce(xml, "URI=\"index.html\"", "URI=\"index.htm\""); }},
         ManifestDigestWrong{}},
        {"a SignatureValue from another key",
         {.editXml =
              [&keys](std::string& xml) {
                  const std::vector<PanelFile> files = panelFiles();
                  std::vector<PanelFile> packed = files;
                  packed.insert(packed.begin(), {"mimetype", "application/vnd.adobe.air-ucf-package+zip"});
                  const std::string other = signedXml(packed, keys.stranger);
                  const auto value = [](const std::string& x) {
                      return between(x, "<SignatureValue Id=\"PackageSignatureValue\">", "</SignatureValue>");
                  };
                  replaceOnce(xml, value(xml), value(other));
              }},
         SignatureWrong{}},
        {"an expired certificate without a time-stamp",
         {.identity = keys.expired},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate with a time-stamp response",
         {.identity = keys.expired,
          .options = {.timeStamp = stampedBy(authority, EVP_sha1(), Form::response)}},
         Valid{"CN=Plim Old", day(2020, 1, 1), day(2019, 6, 1) + hours(12)}},
        {"an expired certificate with a bare SHA-256 token over the wrapped value",
         {.identity = keys.expired,
          .options = {.timeStamp = stampedBy(authority, EVP_sha256(), Form::token),
                      .timeStampOneLine = false}},
         Valid{"CN=Plim Old", day(2020, 1, 1), day(2019, 6, 1) + hours(12)}},
        {"an expired certificate with a token from after it ended",
         {.identity = keys.expired, .options = {.timeStamp = stampedBy(late, EVP_sha1(), Form::response)}},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate with a token over something else",
         {.identity = keys.expired,
          .options = {.timeStamp = [&authority](std::string_view) { return authority.stamp("other"); }}},
         CertificateExpired{day(2020, 1, 1)}},
        {"a time-stamped certificate still valid now",
         {.options = {.timeStamp = stampedBy(late, EVP_sha1(), Form::response)}},
         CertificateNotYetValid{day(2024, 1, 1)}},
        {"the demo's stand-in signatures.xml",
         {.editPacked =
              [](auto& packed) {
                  packed.back().bytes = "<signatures xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>\n";
              }},
         Unsigned{}},
        {"no signatures.xml", {.editPacked = [](auto& packed) { packed.pop_back(); }}, Unsigned{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        EXPECT_EQ(verifyArchiveBytes(c.fixture.archiveBytes(tmp), system_clock::time_point(now)), c.expected)
            << describe(verifyArchiveBytes(c.fixture.archiveBytes(tmp), system_clock::time_point(now)));
    }
}

// An archive written entry by entry with libzip, for shapes the signer never makes.
std::string rawArchive(const TempDir& tmp, const std::vector<PanelFile>& files,
                       const std::function<void(zip_t*, zip_uint64_t, const PanelFile&)>& adjust = {})
{
    const auto path = tmp / "raw.zip";
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (const PanelFile& file : files) {
        zip_source_t* source = zip_source_buffer(archive, file.bytes.data(), file.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(archive, file.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0) << file.path;
        if (adjust) {
            adjust(archive, static_cast<zip_uint64_t>(index), file);
        }
    }
    EXPECT_EQ(zip_close(archive), 0);
    return PlimTest::readFile(path);
}

// Replaces every occurrence, for names that appear in both the local and the central headers.
void replaceAll(std::string& bytes, std::string_view from, std::string_view to)
{
    for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
    }
}

std::string signedFileXml()
{
    return signedXml({{"a.txt", "a"}}, Keys::get().signer);
}

TEST(Verify, RefusesHostileArchivesWithAReason)
{
    struct Case
    {
        std::string name;
        std::function<std::string(const TempDir&)> bytes;
        std::string reason; // a part of the Malformed reason
    };
    const std::vector<Case> cases = {
        {"not an archive", [](const TempDir&) { return std::string("PK\3\4 not really"); },
         "not a ZIP archive"},
        {"an empty file", [](const TempDir&) { return std::string(); }, "empty"},
        {"a parent-folder entry",
         [](const TempDir& tmp) {
             return rawArchive(tmp, {{"../evil.sh", "x"}, {"META-INF/signatures.xml", signedFileXml()}});
         },
         "unsafe path: ../evil.sh"},
        {"an absolute entry",
         [](const TempDir& tmp) {
             return rawArchive(tmp, {{"/etc/evil", "x"}});
         },
         "unsafe path: /etc/evil"},
        {"a backslash entry",
         [](const TempDir& tmp) {
             return rawArchive(tmp, {{"..\\evil", "x"}});
         },
         "unsafe path"},
        {"a duplicate entry",
         [](const TempDir& tmp) {
             std::string bytes = rawArchive(
                 tmp, {{"a.txt", "a"}, {"b.txt", "b"}, {"META-INF/signatures.xml", signedFileXml()}});
             replaceAll(bytes, "b.txt", "a.txt");
             return bytes;
         },
         "holds a.txt twice"},
        {"a symbolic link",
         [](const TempDir& tmp) {
             return rawArchive(
                 tmp, {{"a.txt", "/etc/passwd"}}, [](zip_t* z, zip_uint64_t i, const PanelFile&) {
                     zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
                 });
         },
         "symbolic link: a.txt"},
        {"entries declaring huge sizes",
         [](const TempDir& tmp) {
             std::string bytes =
                 rawArchive(tmp, {{"a.txt", std::string(1000, 'a')}, {"b.txt", std::string(1000, 'a')}},
                            [](zip_t* z, zip_uint64_t i, const PanelFile&) {
                                zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 9);
                            });
             // Both sizes (1000, little-endian) in the local and central headers become 4 GiB - 16:
             // 8 GiB in all, from 2,000 bytes of deflated data.
             replaceAll(bytes, std::string("\xe8\x03\0\0", 4), std::string("\xf0\xff\xff\xff", 4));
             return bytes;
         },
         "unpacks to more than 4 GiB"},
        {"a 100 MB signatures.xml",
         [](const TempDir& tmp) {
             return rawArchive(tmp,
                               {{"META-INF/signatures.xml",
                                 "<signatures>" + std::string(100'000'000, ' ') + "</signatures>"}},
                               [](zip_t* z, zip_uint64_t i, const PanelFile&) {
                                   zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 1);
                               });
         },
         "larger than 16 MiB"},
        {"a document type with entities",
         [](const TempDir& tmp) {
             std::string xml = signedFileXml();
             replaceOnce(
                 xml, "<signatures>",
                 "<!DOCTYPE signatures [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                 "<signatures>&b;");
             return rawArchive(tmp, {{"a.txt", "a"}, {"META-INF/signatures.xml", xml}});
         },
         "document type declaration"},
        {"an external entity",
         [](const TempDir& tmp) {
             std::string xml = signedFileXml();
             replaceOnce(xml, "<signatures>",
                         "<!DOCTYPE signatures SYSTEM \"file:///etc/passwd\"><signatures>");
             return rawArchive(tmp, {{"a.txt", "a"}, {"META-INF/signatures.xml", xml}});
         },
         "document type declaration"},
        {"bad base64 in SignatureValue",
         [](const TempDir& tmp) {
             std::string xml = signedFileXml();
             replaceOnce(xml, "<SignatureValue Id=\"PackageSignatureValue\">",
                         "<SignatureValue Id=\"PackageSignatureValue\">*");
             return rawArchive(tmp, {{"a.txt", "a"}, {"META-INF/signatures.xml", xml}});
         },
         "SignatureValue is missing or not base64"},
        {"a certificate that does not parse",
         [](const TempDir& tmp) {
             std::string xml = signedFileXml();
             replaceOnce(xml, between(xml, "<X509Certificate>", "</X509Certificate>"), "AAECAwQFBgcICQ==");
             return rawArchive(tmp, {{"a.txt", "a"}, {"META-INF/signatures.xml", xml}});
         },
         "does not parse"},
        {"not XML",
         [](const TempDir& tmp) {
             return rawArchive(tmp, {{"META-INF/signatures.xml", "<signatures><Signature"}});
         },
         "not well-formed"},
        {"a reference outside signatures.xml",
         [](const TempDir& tmp) {
             std::string xml = signedFileXml();
             replaceOnce(xml, "URI=\"#PackageContents\"", "URI=\"file:///etc/passwd\"");
             return rawArchive(tmp, {{"a.txt", "a"}, {"META-INF/signatures.xml", xml}});
         },
         "does not point inside signatures.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const Verdict verdict = verifyArchiveBytes(c.bytes(tmp), system_clock::time_point(now));
        const auto* malformed = std::get_if<Malformed>(&verdict);
        ASSERT_NE(malformed, nullptr) << describe(verdict);
        EXPECT_NE(malformed->reason.find(c.reason), std::string::npos) << malformed->reason;
    }
}

std::string base64(std::string_view bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                                         static_cast<int>(bytes.size()))));
    return text;
}

std::string wrap64(const std::string& text)
{
    std::string wrapped;
    for (std::size_t at = 0; at < text.size(); at += 64) {
        wrapped += text.substr(at, 64) + "\r\n";
    }
    return wrapped;
}

std::string certificateDer(const std::string& pem)
{
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    X509_free(certificate);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

// signatures.xml as other signers write it, signed with this library's template signer: the
// namespace declared on <signatures> and inherited, CRLF line ends, the Manifest out of order with
// every URI escaped its own way, base64 wrapped at 64, a 1024-bit key with rsa-sha1.
std::string foreignSignaturesXml(const std::vector<std::pair<std::string, PanelFile>>& listed,
                                 const std::string& certificate)
{
    std::string manifest;
    for (const auto& [uri, file] : listed) {
        unsigned char digest[32];
        SHA256(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size(), digest);
        manifest += "<Reference URI=\"" + uri +
                    "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></DigestMethod>"
                    "<DigestValue>" +
                    base64(std::string_view(reinterpret_cast<char*>(digest), 32)) +
                    "</DigestValue></Reference>\r\n";
    }
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
        "<signatures xmlns=\"http://www.w3.org/2000/09/xmldsig#\">\r\n"
        "  <Signature Id=\"PackageSignature\">\r\n"
        "    <SignedInfo><CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
        "<Reference Type=\"http://www.w3.org/2000/09/xmldsig#Manifest\" URI=\"#PackageContents\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
        "</SignedInfo>\r\n"
        "    <SignatureValue Id=\"PackageSignatureValue\"/>\r\n"
        "    <KeyInfo><X509Data><X509Certificate>" +
        wrap64(base64(certificate)) +
        "</X509Certificate></X509Data></KeyInfo>\r\n"
        "    <Object><Manifest Id=\"PackageContents\">\r\n" +
        manifest + "</Manifest></Object>\r\n  </Signature>\r\n</signatures>\r\n";
    auto signedText = signTemplate(xml, Keys::get().signer);
    if (auto* problem = std::get_if<Problem>(&signedText)) {
        throw std::runtime_error(problem->reason);
    }
    std::string result = std::get<std::string>(signedText);
    // Rewrap the signature value, which the signature does not cover, at 64 with CRLF.
    const std::string value =
        between(result, "<SignatureValue Id=\"PackageSignatureValue\">", "</SignatureValue>");
    std::string compact = value;
    std::erase(compact, '\n');
    replaceOnce(result, value, "\r\n" + wrap64(compact));
    return result;
}

TEST(Verify, AcceptsTheFormOfPanelsSignedElsewhere)
{
    const std::vector<std::pair<std::string, PanelFile>> listed = {
        {"js/main%20file.js", {"js/main file.js", "console.log('plim');\n"}},
        {"mimetype", {"mimetype", "application/vnd.adobe.air-ucf-package+zip"}},
        {"icons/icon%402x.png", {"icons/icon@2x.png", "png"}},
        {"%2Edebug", {".debug", "<ExtensionList/>"}},
        {"CSXS/manifest%2exml", {"CSXS/manifest.xml", "<ExtensionManifest/>"}},
    };
    const std::string der = certificateDer(Keys::get().signer.certificates.front());
    struct Case
    {
        std::string name;
        std::string certificate;
    };
    std::string nonMinimalLength = der;
    ASSERT_EQ(nonMinimalLength.substr(0, 2), "\x30\x82");
    nonMinimalLength.replace(0, 2, std::string("\x30\x83\x00", 3));
    std::string printableAt = der;
    replaceAll(printableAt, "\x0c\x09Plim Test", "\x13\x09Plim@Test");
    ASSERT_NE(printableAt, der);
    const std::vector<Case> cases = {
        {"its certificate as is", der},
        {"a non-minimal length in the certificate", nonMinimalLength},
        {"an '@' in a PrintableString of the certificate", printableAt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::vector<PanelFile> packed;
        for (const auto& [uri, file] : listed) {
            packed.push_back(file);
        }
        packed.push_back({"META-INF/signatures.xml", foreignSignaturesXml(listed, c.certificate)});
        const Verdict verdict = verifyArchiveBytes(rawArchive(tmp, packed), system_clock::time_point(now));
        const auto* valid = std::get_if<Valid>(&verdict);
        ASSERT_NE(valid, nullptr) << describe(verdict);
        EXPECT_EQ(valid->certificateEnds, day(2034, 1, 1));
    }

    // A broken escape is a clear refusal, not a guess.
    TempDir tmp;
    std::vector<std::pair<std::string, PanelFile>> broken = listed;
    broken[0].first = "js/main%G0file.js";
    std::vector<PanelFile> packed;
    for (const auto& [uri, file] : broken) {
        packed.push_back(file);
    }
    packed.push_back({"META-INF/signatures.xml", foreignSignaturesXml(broken, der)});
    EXPECT_EQ(verifyArchiveBytes(rawArchive(tmp, packed), system_clock::time_point(now)),
              Verdict(Malformed{"the Manifest lists a file with an unreadable URI: js/main%G0file.js"}));
}

TEST(Verify, ChecksAnUnpackedFolderWithoutFollowingLinks)
{
    const Keys& keys = Keys::get();
    struct Case
    {
        std::string name;
        std::function<void(const std::filesystem::path& panel, const std::filesystem::path& outside)> edit;
        Verdict expected;
    };
    const std::vector<Case> cases = {
        {"as signed", [](const auto&, const auto&) {}, Valid{"CN=Plim Test", day(2034, 1, 1)}},
        {"a file changed",
         [](const auto& panel, const auto&) { PlimTest::writeFile(panel / "js/main file.js", "evil()"); },
         FileChanged{"js/main file.js"}},
        {"a file added by the system",
         [](const auto& panel, const auto&) { PlimTest::writeFile(panel / "icons/.DS_Store", ""); },
         FileUnlisted{"icons/.DS_Store"}},
        {"a file removed",
         [](const auto& panel, const auto&) { std::filesystem::remove(panel / "index.html"); },
         FileMissing{"index.html"}},
        {"a listed file replaced by a link outside",
         [](const auto& panel, const auto& outside) {
             PlimTest::writeFile(outside / "index.html", "<html>Plim</html>\n");
             std::filesystem::remove(panel / "index.html");
             std::filesystem::create_symlink(outside / "index.html", panel / "index.html");
         },
         Malformed{"the folder holds a symbolic link: index.html"}},
        {"a folder replaced by a link outside",
         [](const auto& panel, const auto& outside) {
             std::filesystem::rename(panel / "js", outside / "js");
             std::filesystem::create_directory_symlink(outside / "js", panel / "js");
         },
         Malformed{"the folder holds a symbolic link: js"}},
        {"signatures.xml a link",
         [](const auto& panel, const auto& outside) {
             std::filesystem::rename(panel / "META-INF/signatures.xml", outside / "signatures.xml");
             std::filesystem::create_symlink(outside / "signatures.xml", panel / "META-INF/signatures.xml");
         },
         Malformed{"the folder holds a symbolic link: META-INF/signatures.xml"}},
        {"not signed",
         [](const auto& panel, const auto&) { std::filesystem::remove(panel / "META-INF/signatures.xml"); },
         Unsigned{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        for (const PanelFile& file : panelFiles()) {
            PlimTest::writeFile(tmp / "panel" / file.path, file.bytes);
        }
        PlimTest::writeFile(tmp / "panel/META-INF/signatures.xml", signedXml(panelFiles(), keys.signer));
        std::filesystem::create_directories(tmp / "outside");
        c.edit(tmp / "panel", tmp / "outside");
        EXPECT_EQ(verifyFolder(tmp / "panel", system_clock::time_point(now)), c.expected);
    }
}

TEST(Verify, HashesExactlyTheBytesOfTheArchiveItVerified)
{
    TempDir tmp;
    const std::string bytes = Fixture{}.archiveBytes(tmp);
    PlimTest::writeFile(tmp / "copy.zxp", bytes);
    const ArchiveVerification verified = verifyArchive(tmp / "copy.zxp", system_clock::time_point(now));
    EXPECT_TRUE(isValid(verified.verdict)) << describe(verified.verdict);
    unsigned char digest[32];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char c : digest) {
        hex += "0123456789abcdef"[c >> 4];
        hex += "0123456789abcdef"[c & 15];
    }
    EXPECT_EQ(verified.sha256, hex);

    const ArchiveVerification missing = verifyArchive(tmp / "none.zxp", system_clock::time_point(now));
    EXPECT_TRUE(std::holds_alternative<Malformed>(missing.verdict));
    EXPECT_EQ(missing.sha256, "");
    std::filesystem::create_directory(tmp / "folder.zxp");
    EXPECT_TRUE(std::holds_alternative<Malformed>(
        verifyArchive(tmp / "folder.zxp", system_clock::time_point(now)).verdict));
}

} // namespace
