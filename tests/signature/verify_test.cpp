#include "platform/file_descriptor.h"
#include "signature/package_signature.h"
#include "signature/signature.h"
#include "signature/signing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_stamp_authority.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <set>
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
    // A time-stamping root the tests trust, the authority it certifies, and tokens' signers that
    // vouch for nothing: a throwaway self-signed authority, one without the time-stamping purpose,
    // and an expired package signer certified to time-stamp, stamping its own package.
    Identity timeRoot = made(makeIdentity({.commonName = "Plim Time Root",
                                           .validFrom = day(2010, 1, 1),
                                           .validUntil = day(2040, 1, 1),
                                           .keyBits = 2048,
                                           .authority = true}));
    Identity authority = made(makeIdentity({.commonName = "Plim Time",
                                            .validFrom = day(2015, 1, 1),
                                            .validUntil = day(2040, 1, 1),
                                            .keyBits = 1024,
                                            .issuer = &timeRoot,
                                            .timeStamping = true}));
    Identity throwaway = made(makeIdentity({.commonName = "Plim Time",
                                            .validFrom = day(2015, 1, 1),
                                            .validUntil = day(2040, 1, 1),
                                            .keyBits = 1024,
                                            .timeStamping = true}));
    Identity noPurpose = made(makeIdentity({"Plim Time", day(2015, 1, 1), day(2040, 1, 1), 1024, &timeRoot}));
    Identity stamper = made(makeIdentity({.commonName = "Plim Old",
                                          .validFrom = day(2018, 1, 1),
                                          .validUntil = day(2020, 1, 1),
                                          .keyBits = 1024,
                                          .issuer = &timeRoot,
                                          .timeStamping = true}));
    Trust trust{{timeRoot.certificates.front()}};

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
    const PlimTest::TimeStampAuthority throwaway(keys.throwaway, day(2019, 6, 1));
    const PlimTest::TimeStampAuthority noPurpose(keys.authority, day(2019, 6, 1), keys.noPurpose);
    const PlimTest::TimeStampAuthority ownKey(keys.stamper, day(2019, 6, 1));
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
        {"rsa-sha256", {}, Valid{"CN=Plim Test", day(2024, 1, 1), day(2034, 1, 1)}},
        {"rsa-sha1",
         {.options = {.method = SignatureMethod::rsaSha1}},
         Valid{"CN=Plim Test", day(2024, 1, 1), day(2034, 1, 1)}},
        {"with its chain",
         {.identity = keys.issued},
         Valid{"CN=Plim Issued", day(2024, 1, 1), day(2030, 1, 1)}},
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
         Valid{"CN=Plim Old", day(2018, 1, 1), day(2020, 1, 1), day(2019, 6, 1) + hours(12)}},
        {"an expired certificate with a bare SHA-256 token over the wrapped value",
         {.identity = keys.expired,
          .options = {.timeStamp = stampedBy(authority, EVP_sha256(), Form::token),
                      .timeStampOneLine = false}},
         Valid{"CN=Plim Old", day(2018, 1, 1), day(2020, 1, 1), day(2019, 6, 1) + hours(12)}},
        {"an expired certificate with a token from after it ended",
         {.identity = keys.expired, .options = {.timeStamp = stampedBy(late, EVP_sha1(), Form::response)}},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate with a token over something else",
         {.identity = keys.expired,
          .options = {.timeStamp = [&authority](std::string_view) { return authority.stamp("other"); }}},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate with a token by a throwaway authority",
         {.identity = keys.expired,
          .options = {.timeStamp = stampedBy(throwaway, EVP_sha1(), Form::response)}},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate with a token by a certificate without the time-stamping purpose",
         {.identity = keys.expired, .options = {.timeStamp = stampedBy(noPurpose, EVP_sha1(), Form::token)}},
         CertificateExpired{day(2020, 1, 1)}},
        {"an expired certificate time-stamped with its own key",
         {.identity = keys.stamper, .options = {.timeStamp = stampedBy(ownKey, EVP_sha1(), Form::response)}},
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
        EXPECT_EQ(verifyArchiveBytes(c.fixture.archiveBytes(tmp), system_clock::time_point(now), keys.trust),
                  c.expected);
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

// A DER certificate signed again by the identity's key, after an edit.
std::string signedAgain(const std::string& der, const Identity& identity)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    BIO* in = BIO_new_mem_buf(identity.privateKey.data(), static_cast<int>(identity.privateKey.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    EXPECT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    std::string bytes(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    EVP_PKEY_free(key);
    X509_free(certificate);
    return bytes;
}

// signatures.xml as other signers write it, signed with this library's template signer: the
// namespace declared on <signatures> and inherited, CRLF line ends, the Manifest out of order with
// every URI escaped its own way, base64 wrapped at 64, a 1024-bit key with rsa-sha1.
std::string foreignSignaturesXml(const std::vector<std::pair<std::string, PanelFile>>& listed,
                                 const std::string& certificate, const Identity& signer = Keys::get().signer)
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
    auto signedText = signTemplate(xml, signer);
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
    // Written by another tool, as signed by it: the edit is made before the certificate is signed.
    std::string printableAt = der;
    replaceAll(printableAt, "\x0c\x09Plim Test", "\x13\x09Plim@Test");
    ASSERT_NE(printableAt, der);
    printableAt = signedAgain(printableAt, Keys::get().signer);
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
        EXPECT_EQ(valid->certificateBegins, day(2024, 1, 1));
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
        {"as signed", [](const auto&, const auto&) {},
         Valid{"CN=Plim Test", day(2024, 1, 1), day(2034, 1, 1)}},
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
        // A FIFO would hold a reader for ever: it is never opened.
        {"a listed file replaced by a FIFO",
         [](const auto& panel, const auto&) {
             std::filesystem::remove(panel / "index.html");
             ASSERT_EQ(mkfifo((panel / "index.html").c_str(), 0644), 0);
         },
         Malformed{"the folder holds something other than files and folders: index.html"}},
        {"not signed",
         [](const auto& panel, const auto&) { std::filesystem::remove(panel / "META-INF/signatures.xml"); },
         Unsigned{}},
        // Whoever can write the folder chooses what the check would read: no more than an archive
        // may unpack is read, whatever the size (sparse files cost the writer nothing).
        {"a listed file of a terabyte",
         [](const auto& panel, const auto&) {
             std::filesystem::resize_file(panel / "index.html", std::uintmax_t(1) << 40);
         },
         Malformed{"the folder holds more than a panel archive may unpack (4 GiB in 65534 entries)"}},
        {"files together larger than an archive unpacks",
         [](const auto& panel, const auto&) {
             for (const char* name : {"a", "b", "c"}) {
                 PlimTest::writeFile(panel / name, "");
                 std::filesystem::resize_file(panel / name, std::uintmax_t(3) << 29);
             }
         },
         Malformed{"the folder holds more than a panel archive may unpack (4 GiB in 65534 entries)"}},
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

// --- Archives built byte by byte, for shapes no writer makes --------------------------------------

std::string le16(std::uint32_t value)
{
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)};
}

std::string le32(std::uint32_t value)
{
    return le16(value & 0xffff) + le16(value >> 16);
}

void put16(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes.replace(at, 2, le16(value));
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    bytes.replace(at, 4, le32(value));
}

std::uint32_t crcOf(std::string_view data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string deflated(std::string_view data)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One entry. Local header offsets: 6 flags, 8 method, 14 CRC, 18 and 22 sizes; central record
// offsets: 8 flags, 10 method, 16 CRC, 20 and 24 sizes, 38 external attributes, 42 local offset.
struct RawEntry
{
    std::string name;
    std::string data; // as unpacked
    std::uint16_t method = 8;
    std::uint16_t flags = 0x0800;
    std::uint8_t host = 0;
    std::uint32_t mode = 0; // the upper half of the external attributes
    std::string extra = {};
    bool descriptor = false; // zeros in the local header, a descriptor with a signature after the data
    std::string after = {};  // bytes after the entry, before the next
    std::function<void(std::string&)> editLocal = {};
    std::function<void(std::string&)> editCentral = {};
    std::function<void(std::string&)> editDescriptor = {};
};

std::string extraField(std::uint16_t id, std::string_view value)
{
    return le16(id) + le16(static_cast<std::uint32_t>(value.size())) + std::string(value);
}

std::string buildZip(const std::vector<RawEntry>& entries, const std::string& prefix = {},
                     const std::string& comment = {})
{
    std::string out = prefix;
    std::string directory;
    for (const RawEntry& e : entries) {
        const std::string body = e.method == 8 ? deflated(e.data) : e.data;
        const std::uint32_t crc = crcOf(e.data);
        const std::uint16_t flags = e.flags | (e.descriptor ? 0x0008 : 0);
        const std::string sizes = le32(crc) + le32(static_cast<std::uint32_t>(body.size())) +
                                  le32(static_cast<std::uint32_t>(e.data.size()));
        const std::string lengths = le16(static_cast<std::uint32_t>(e.name.size())) +
                                    le16(static_cast<std::uint32_t>(e.extra.size()));
        std::string local = le32(0x04034b50) + le16(20) + le16(flags) + le16(e.method) + le16(0) +
                            le16(0x5821) + (e.descriptor ? std::string(12, '\0') : sizes) + lengths + e.name +
                            e.extra;
        const bool folder = !e.name.empty() && e.name.back() == '/';
        std::string central = le32(0x02014b50) + le16(static_cast<std::uint32_t>(e.host) << 8 | 20) +
                              le16(20) + le16(flags) + le16(e.method) + le16(0) + le16(0x5821) + sizes +
                              lengths + le16(0) + le16(0) + le16(0) +
                              le32(e.mode << 16 | (folder ? 0x10 : 0x20)) +
                              le32(static_cast<std::uint32_t>(out.size())) + e.name + e.extra;
        std::string descriptor = e.descriptor ? le32(0x08074b50) + sizes : std::string();
        if (e.editLocal) {
            e.editLocal(local);
        }
        if (e.editCentral) {
            e.editCentral(central);
        }
        if (e.editDescriptor) {
            e.editDescriptor(descriptor);
        }
        out += local + body + descriptor + e.after;
        directory += central;
    }
    const auto count = static_cast<std::uint32_t>(entries.size());
    return out + directory + le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
           le32(static_cast<std::uint32_t>(directory.size())) + le32(static_cast<std::uint32_t>(out.size())) +
           le16(static_cast<std::uint32_t>(comment.size())) + comment;
}

// The three-file panel the crafted archives start from, signed, with its folder entries.
std::vector<PanelFile> threeFiles()
{
    return {{"mimetype", "application/vnd.adobe.air-ucf-package+zip"},
            {"index.html", "<html>Plim</html>\n"},
            {"js/main.js", "console.log('plim');\n"}};
}

std::vector<RawEntry> signedPanel()
{
    const std::vector<PanelFile> files = threeFiles();
    return {
        {.name = "mimetype", .data = files[0].bytes, .method = 0},
        {.name = "index.html", .data = files[1].bytes},
        {.name = "js/", .data = "", .method = 0},
        {.name = "js/main.js", .data = files[2].bytes},
        {.name = "META-INF/", .data = "", .method = 0},
        {.name = "META-INF/signatures.xml", .data = signedXml(files, Keys::get().signer)},
    };
}

RawEntry& named(std::vector<RawEntry>& entries, std::string_view name)
{
    for (RawEntry& entry : entries) {
        if (entry.name == name) {
            return entry;
        }
    }
    throw std::runtime_error("no entry " + std::string(name));
}

// The crafted archives, each Malformed for the reason given (a part of it).
struct Crafted
{
    std::string name;
    std::function<std::string()> bytes;
    std::string reason;
};

std::vector<Crafted> craftedArchives()
{
    auto edited = [](std::function<void(std::vector<RawEntry>&)> edit) {
        return [edit] {
            std::vector<RawEntry> entries = signedPanel();
            edit(entries);
            return buildZip(entries);
        };
    };
    std::vector<Crafted> cases = {
        {"local sizes and CRC covering more than the signed bytes", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             const std::string signedBytes = entry.data;
             entry.method = 0;
             entry.data += "<script>evil()</script>";
             entry.editCentral = [signedBytes](std::string& central) {
                 put32(central, 16, crcOf(signedBytes));
                 put32(central, 20, static_cast<std::uint32_t>(signedBytes.size()));
                 put32(central, 24, static_cast<std::uint32_t>(signedBytes.size()));
             };
         }),
         "a local header that differs from its central record: index.html"},
        {"deflate in the local header, stored in the central record", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             entry.method = 0;
             entry.editLocal = [](std::string& local) { put16(local, 8, 8); };
         }),
         "a local header that differs from its central record: index.html"},
        {"a second end record whose comment runs past the end",
         [] {
             std::string bytes = buildZip(signedPanel());
             const std::string appended = buildZip({{.name = "index.html", .data = "<html>evil</html>"}});
             bytes += appended;
             put16(bytes, bytes.size() - 2, 0x100);
             return bytes;
         },
         "no end record at its very end"},
        {"a zip64 end record beside the 32-bit one",
         [] {
             std::string bytes = buildZip(signedPanel());
             const std::size_t end = bytes.size() - 22;
             const std::string directory = bytes.substr(0, end); // entries and central directory
             std::string zip64 = le32(0x06064b50) + le32(44) + le32(0) + le16(45) + le16(45) + le32(0) +
                                 le32(0) + le32(6) + le32(0) + le32(6) + le32(0) + le32(0) + le32(0) +
                                 le32(0) + le32(0);
             const std::string locator =
                 le32(0x07064b50) + le32(0) + le32(static_cast<std::uint32_t>(end)) + le32(0) + le32(1);
             bytes.insert(end, zip64 + locator);
             return bytes;
         },
         "zip64"},
        {"a Unicode path field naming another file", edited([](auto& entries) {
             RawEntry& entry = named(entries, "js/main.js");
             entry.flags = 0;
             entry.extra = extraField(0x7075, "\x01" + le32(crcOf("js/main.js")) + "index.html");
         }),
         "a Unicode path field that names another file: js/main.js"},
        {"a version-1 Unicode path field on a name flagged UTF-8", edited([](auto& entries) {
             named(entries, "index.html").extra =
                 extraField(0x7075, "\x01" + le32(crcOf("index.html")) + "js/main.js");
         }),
         "a Unicode path field that names another file: index.html"},
        {"a Unicode comment field", edited([](auto& entries) {
             named(entries, "index.html").extra = extraField(0x6375, "\x01" + le32(crcOf("")) + "hello");
         }),
         "a Unicode comment field that differs from the comment: index.html"},
        {"a character device", edited([](auto& entries) { named(entries, "index.html").mode = 0020644; }),
         "something other than files and folders: index.html"},
        {"a FIFO", edited([](auto& entries) { named(entries, "index.html").mode = 0010644; }),
         "something other than files and folders: index.html"},
        {"a setuid file", edited([](auto& entries) { named(entries, "index.html").mode = 0104755; }),
         "a setuid, setgid or sticky mode: index.html"},
        {"a folder marked as a file", edited([](auto& entries) { named(entries, "js/").mode = 0100644; }),
         "something other than files and folders: js/"},
        {"a folder entry with contents", edited([](auto& entries) { named(entries, "js/").data = "x"; }),
         "a folder entry with contents: js/"},
        {"a VMS version suffix",
         edited([](auto& entries) { named(entries, "js/main.js").name = "js/main.js;1"; }), "VMS version"},
        {"a control character in a name",
         edited([](auto& entries) { named(entries, "js/main.js").name = "js/ma\x01in.js"; }),
         "a control character in an entry name: js/ma\\x01in.js"},
        {"a code-page name without the UTF-8 flag", edited([](auto& entries) {
             RawEntry& entry = named(entries, "js/main.js");
             entry.name = "js/caf\xc3\xa9.js";
             entry.flags = 0;
         }),
         "not marked UTF-8"},
        {"a name that is not UTF-8",
         edited([](auto& entries) { named(entries, "js/main.js").name = "js/caf\x82.js"; }),
         "a name that is not UTF-8: js/caf\\x82.js"},
        {"an encrypted entry", edited([](auto& entries) { named(entries, "index.html").flags |= 1; }),
         "encrypted entry: index.html"},
        {"bzip2", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             entry.method = 0;
             entry.editLocal = [](std::string& local) { put16(local, 8, 12); };
             entry.editCentral = [](std::string& central) { put16(central, 10, 12); };
         }),
         "compressed in an unknown way: index.html"},
        {"a data descriptor that differs from its central record", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             entry.descriptor = true;
             entry.editDescriptor = [](std::string& descriptor) { put32(descriptor, 12, 1000); };
         }),
         "a data descriptor that differs from its central record: index.html"},
        {"a local header with other sizes beside a data descriptor", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             entry.descriptor = true;
             entry.editLocal = [](std::string& local) { put32(local, 22, 1000); };
         }),
         "a local header that differs from its central record: index.html"},
        {"bytes before the first entry, every offset moved with them",
         [] { return buildZip(signedPanel(), std::string("MZ\x90\0", 4)); },
         "entries that do not follow one another: mimetype"},
        {"a gap between entries",
         edited([](auto& entries) { named(entries, "index.html").after = "hidden"; }),
         "entries that do not follow one another: js/"},
        {"bytes between the last entry and the central directory",
         edited([](auto& entries) { entries.back().after = "hidden"; }),
         "bytes between the last entry and the central directory"},
        {"a comment length past the end",
         [] {
             std::string bytes = buildZip(signedPanel(), {}, "note");
             bytes.pop_back();
             return bytes;
         },
         "no end record at its very end"},
        {"bytes after the end record", [] { return buildZip(signedPanel()) + "x"; },
         "no end record at its very end"},
        {"signatures.xml inflating past its declared size", edited([](auto& entries) {
             RawEntry& entry = named(entries, "META-INF/signatures.xml");
             entry.data += std::string(32 << 20, ' ');
             const auto declared = [](std::size_t at) {
                 return [at](std::string& header) { put32(header, at, 16 * 1024); };
             };
             entry.editLocal = declared(22);
             entry.editCentral = declared(24);
         }),
         "signatures.xml unpacks to more than its declared size"},
        {"a listed file inflating past its declared size", edited([](auto& entries) {
             RawEntry& entry = named(entries, "index.html");
             const auto size = static_cast<std::uint32_t>(entry.data.size());
             entry.data += std::string(32 << 20, '\0');
             entry.editLocal = [size](std::string& header) { put32(header, 22, size); };
             entry.editCentral = [size](std::string& header) { put32(header, 24, size); };
         }),
         "index.html unpacks to more than its declared size"},
    };
    // unzip restores links made on these hosts, not only on Unix (3).
    for (std::uint8_t host : {0, 2, 3, 5, 16, 30}) {
        cases.push_back({"a symbolic link made by host " + std::to_string(host),
                         edited([host](auto& entries) {
                             RawEntry& entry = named(entries, "index.html");
                             entry.host = host;
                             entry.mode = 0120777;
                         }),
                         "symbolic link: index.html"});
    }
    return cases;
}

TEST(Verify, RefusesEveryArchiveReadersCouldReadTwoWays)
{
    for (const Crafted& c : craftedArchives()) {
        SCOPED_TRACE(c.name);
        const Verdict verdict = verifyArchiveBytes(c.bytes(), system_clock::time_point(now));
        const auto* malformed = std::get_if<Malformed>(&verdict);
        ASSERT_NE(malformed, nullptr) << describe(verdict);
        EXPECT_NE(malformed->reason.find(c.reason), std::string::npos) << malformed->reason;
    }
}

std::string realPanel(const std::string& name)
{
    return PlimTest::readFile(std::filesystem::path(PLIM_TEST_DATA) / "real-panels" / name);
}

// Archives of the shapes the field's signing tools write, each valid.
std::vector<std::pair<std::string, std::function<std::string(const TempDir&)>>> validArchives()
{
    const std::string ntfs =
        extraField(0x000a, std::string(4, '\0') + le16(1) + le16(24) + std::string(24, '\1'));
    const std::string time = extraField(0x5455, "\x01" + le32(1700000000));
    return {
        {"made by this library's signer", [](const TempDir& tmp) { return Fixture{}.archiveBytes(tmp); }},
        {"made on Windows, time and NTFS fields, no UTF-8 flag",
         [ntfs, time](const TempDir&) {
             std::vector<RawEntry> entries = signedPanel();
             for (RawEntry& entry : entries) {
                 entry.flags = 0;
                 entry.extra = ntfs + time;
             }
             return buildZip(entries);
         }},
        {"made on Unix with modes",
         [](const TempDir&) {
             std::vector<RawEntry> entries = signedPanel();
             for (RawEntry& entry : entries) {
                 entry.host = 3;
                 entry.mode = entry.name.back() == '/' ? 040755 : 0100644;
             }
             return buildZip(entries);
         }},
        {"with data descriptors after deflated entries",
         [](const TempDir&) {
             std::vector<RawEntry> entries = signedPanel();
             for (RawEntry& entry : entries) {
                 entry.descriptor = entry.method == 8;
             }
             return buildZip(entries);
         }},
        {"with a Unicode path field repeating the name",
         [](const TempDir&) {
             std::vector<RawEntry> entries = signedPanel();
             entries[0].flags = 0;
             entries[0].extra = extraField(0x7075, "\x01" + le32(crcOf("mimetype")) + "mimetype");
             return buildZip(entries);
         }},
        {"the 2015 published package", [](const TempDir&) { return realPanel("bodymovin-2015.zxp"); }},
    };
}

// What unzip writes of an archive, into a new folder.
std::filesystem::path unzipped(const TempDir& tmp, const std::string& bytes)
{
    PlimTest::writeFile(tmp / "unzip.zip", bytes);
    const auto folder = tmp / "unzipped";
    std::filesystem::create_directories(folder);
    const std::string command =
        "unzip -qq -o '" + (tmp / "unzip.zip").string() + "' -d '" + folder.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return folder;
}

std::set<std::string> filesIn(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_directory()) {
            files.insert(item.path().lexically_relative(folder).generic_string());
        }
    }
    return files;
}

std::set<std::string> signedFilesOf(const std::filesystem::path& folder)
{
    const std::string xml = PlimTest::readFile(folder / "META-INF/signatures.xml");
    std::set<std::string> files{"META-INF/signatures.xml"};
    for (auto at = xml.find("<Reference URI=\""); at != std::string::npos;
         at = xml.find("<Reference URI=\"", at + 1)) {
        const auto start = at + 16;
        const std::string uri = xml.substr(start, xml.find('"', start) - start);
        if (!uri.starts_with("#")) {
            files.insert(*decodeUri(uri));
        }
    }
    return files;
}

TEST(Verify, WhatItAcceptsUnzipWritesAsAFolderItAlsoAccepts)
{
    const auto later = system_clock::time_point(day(2027, 1, 1));
    std::vector<std::pair<std::string, std::function<std::string(const TempDir&)>>> archives =
        validArchives();
    for (const Crafted& c : craftedArchives()) {
        archives.emplace_back(c.name, [c](const TempDir&) { return c.bytes(); });
    }
    int accepted = 0;
    for (const auto& [name, make] : archives) {
        SCOPED_TRACE(name);
        TempDir tmp;
        const std::string bytes = make(tmp);
        const Verdict verdict = verifyArchiveBytes(bytes, later);
        if (!isValid(verdict)) {
            continue;
        }
        ++accepted;
        const auto folder = unzipped(tmp, bytes);
        EXPECT_EQ(verifyFolder(folder, later), verdict);
        EXPECT_EQ(filesIn(folder), signedFilesOf(folder));
    }
    EXPECT_EQ(accepted, static_cast<int>(validArchives().size()));
}

TEST(Verify, AnswersThePublishedPackagesAsTheFieldDoes)
{
    const auto later = system_clock::time_point(day(2027, 1, 1));
    const Verdict stamped = verifyArchiveBytes(realPanel("bodymovin-2015.zxp"), later);
    ASSERT_TRUE(isValid(stamped)) << describe(stamped);
    EXPECT_EQ(std::get<Valid>(stamped).signer, "CN=Hernan Torrisi,O=Bodymovin,ST=CA,C=US");
    EXPECT_EQ(std::get<Valid>(stamped).signedAt, day(2015, 8, 13) + hours(22) + minutes(15) + seconds(58));
    // The certificate's own dates (openssl x509 -startdate -enddate on the one in signatures.xml).
    EXPECT_EQ(std::get<Valid>(stamped).certificateBegins, day(2015, 8, 10) + minutes(8) + seconds(27));
    EXPECT_EQ(std::get<Valid>(stamped).certificateEnds, day(2026, 10, 27) + minutes(8) + seconds(27));

    // Without a time-stamp, an expired certificate; the same unpacked.
    TempDir tmp;
    const std::string unstamped = realPanel("bodymovin-2019.zxp");
    const Verdict verdict = verifyArchiveBytes(unstamped, later);
    EXPECT_TRUE(std::holds_alternative<CertificateExpired>(verdict)) << describe(verdict);
    EXPECT_EQ(verifyFolder(unzipped(tmp, unstamped), later), verdict);
}

// The signer's certificate with its key replaced by one with exponent 1, signed again.
std::string exponentOneCertificate()
{
    EVP_PKEY* real = EVP_RSA_gen(1024);
    BIGNUM* modulus = nullptr;
    EVP_PKEY_get_bn_param(real, OSSL_PKEY_PARAM_RSA_N, &modulus);
    BIGNUM* one = BN_new();
    BN_one(one);
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, modulus);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, one);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(context), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params), 1);
    const std::string der = certificateDer(Keys::get().signer.certificates.front());
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_EQ(X509_set_pubkey(certificate, key), 1);
    BIO* in = BIO_new_mem_buf(Keys::get().signer.privateKey.data(),
                              static_cast<int>(Keys::get().signer.privateKey.size()));
    EVP_PKEY* signerKey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    EXPECT_GT(X509_sign(certificate, signerKey, EVP_sha256()), 0);
    EVP_PKEY_free(signerKey);
    unsigned char* out = nullptr;
    const int length = i2d_X509(certificate, &out);
    std::string edited(reinterpret_cast<char*>(out), static_cast<std::size_t>(length));
    OPENSSL_free(out);
    X509_free(certificate);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    BN_free(one);
    BN_free(modulus);
    EVP_PKEY_free(key);
    EVP_PKEY_free(real);
    return edited;
}

TEST(Verify, RefusesACertificateThatDoesNotVerifyOrHasAWeakKey)
{
    const std::vector<std::pair<std::string, PanelFile>> listed = {
        {"mimetype", {"mimetype", "application/vnd.adobe.air-ucf-package+zip"}},
        {"index.html", {"index.html", "<html>Plim</html>\n"}},
    };
    const Identity weak = made(makeIdentity({"Plim Test", day(2024, 1, 1), day(2034, 1, 1), 512}));
    const std::string genuine = certificateDer(Keys::get().signer.certificates.front());
    std::string otherName = genuine;
    replaceAll(otherName, "Plim Test", "Plim Evil");
    std::string later = genuine;
    replaceAll(later, "340101000000Z", "390101000000Z");
    ASSERT_NE(later, genuine);
    struct Case
    {
        std::string name;
        std::string certificate;
        const Identity& signer;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"an edited subject", otherName, Keys::get().signer,
         "the certificate's own signature does not verify"},
        {"an edited end date", later, Keys::get().signer, "the certificate's own signature does not verify"},
        {"an exponent of 1", exponentOneCertificate(), Keys::get().signer,
         "the certificate's key has an exponent that is not odd and at least 3"},
        {"a 512-bit key", certificateDer(weak.certificates.front()), weak,
         "the certificate's key is shorter than 1024 bits"},
        {"an issued certificate without its issuer", certificateDer(Keys::get().issued.certificates.front()),
         Keys::get().issued, "KeyInfo holds no certificate that issued the signer's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        std::vector<PanelFile> packed;
        for (const auto& [uri, file] : listed) {
            packed.push_back(file);
        }
        packed.push_back({"META-INF/signatures.xml", foreignSignaturesXml(listed, c.certificate, c.signer)});
        EXPECT_EQ(verifyArchiveBytes(rawArchive(tmp, packed), system_clock::time_point(now)),
                  Verdict(Malformed{c.reason}));
    }
}

TEST(Verify, GivesAnArchiveAndAFolderWithANameThatIsNotUtf8TheSameVerdict)
{
    std::vector<PanelFile> files = threeFiles();
    files.push_back({"js/caf\xe9.js", "latin-1"});
    const std::string xml = signedXml(files, Keys::get().signer);
    ASSERT_NE(xml.find("js/caf%E9.js"), std::string::npos);
    std::vector<RawEntry> entries;
    for (const PanelFile& file : files) {
        entries.push_back({.name = file.path, .data = file.bytes, .host = 3});
    }
    entries.push_back({.name = "META-INF/signatures.xml", .data = xml});
    TempDir tmp;
    for (const RawEntry& entry : entries) {
        PlimTest::writeFile(tmp / "panel" / entry.name, entry.data);
    }
    const Verdict archive = verifyArchiveBytes(buildZip(entries), system_clock::time_point(now));
    EXPECT_EQ(archive, Verdict(Malformed{"a name that is not UTF-8: js/caf\\xE9.js"}));
    EXPECT_EQ(verifyFolder(tmp / "panel", system_clock::time_point(now)), archive);
}

TEST(Verify, RefusesSignedArchivesAMacWouldUnpackAsSomethingElse)
{
    // Each is signed over exactly what it holds, so only what a Mac does with the names can refuse
    // it: ditto makes metadata of __MACOSX/ and ._ entries, and a file system that ignores case
    // and normalization makes one file of two names. A folder holding such names (Linux keeps
    // both of two names a Mac takes for one) is refused for the same reason; its walk meets
    // names in sorted order, and says them so.
    const struct
    {
        const char* name;
        std::vector<std::string> added; // to the three files
        std::string reason;             // empty: valid
        std::string folderReason;       // when the folder's differs, else empty
    } cases[] = {
        {"resource forks of ditto's",
         {"__MACOSX/._index.html"},
         "a Mac's metadata, which a Mac does not unpack as a file: __MACOSX/._index.html",
         "a Mac's metadata, which a Mac does not unpack as a file: __MACOSX"},
        {"a file under __macosx",
         {"__macosx/js/main.js"},
         "metadata, which a Mac does not unpack as a file: __macosx",
         ""},
        {"an AppleDouble file",
         {"._index.html"},
         "metadata, which a Mac does not unpack as a file: ._index.html",
         ""},
        {"an AppleDouble folder", {"js/._lib/a.js"}, "not unpack as a file: js/._lib", ""},
        {"two names that differ in case",
         {"Index.html"},
         "holds index.html and Index.html, one name on a Mac",
         "holds Index.html and index.html, one name on a Mac"},
        {"two folders that differ in case",
         {"CSXS/manifest.xml", "csxs/other.xml"},
         "holds CSXS and csxs, one name on a Mac",
         ""},
        {"a name in NFC and in NFD",
         {"js/caf\u00e9.js", "js/cafe\u0301.js"},
         "holds js/caf\u00e9.js and js/cafe\u0301.js, one name on a Mac",
         "holds js/cafe\u0301.js and js/caf\u00e9.js, one name on a Mac"},
        {"a file and a folder that differ in case",
         {"JS"},
         "holds js and JS, one name on a Mac",
         "holds JS and js, one name on a Mac"},
        {"names that only look alike",
         {"js/caf\u00e9.js", "a._b", "__MACOSX.txt", ".DS_Store", "\uff49ndex.html"},
         "",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PanelFile> files = threeFiles();
        for (const std::string& name : c.added) {
            files.push_back({name, "added"});
        }
        std::vector<RawEntry> entries;
        for (const PanelFile& file : files) {
            entries.push_back({.name = file.path, .data = file.bytes});
        }
        entries.push_back({.name = "META-INF/signatures.xml", .data = signedXml(files, Keys::get().signer)});
        TempDir tmp;
        for (const RawEntry& entry : entries) {
            PlimTest::writeFile(tmp / "panel" / entry.name, entry.data);
        }
        const std::pair<Verdict, std::string> checks[] = {
            {verifyArchiveBytes(buildZip(entries), system_clock::time_point(now)), "the archive " + c.reason},
            {verifyFolder(tmp / "panel", system_clock::time_point(now)),
             "the folder " + (c.folderReason.empty() ? c.reason : c.folderReason)},
        };
        for (const auto& [verdict, reason] : checks) {
            if (c.reason.empty()) {
                EXPECT_TRUE(std::holds_alternative<Valid>(verdict)) << describe(verdict);
                continue;
            }
            const auto* malformed = std::get_if<Malformed>(&verdict);
            ASSERT_NE(malformed, nullptr) << describe(verdict);
            // The archive's and the folder's reasons start alike: "the archive holds …".
            const auto said = reason.substr(reason.find(' ', 4) + 1);
            EXPECT_NE(malformed->reason.find(said), std::string::npos) << malformed->reason;
            EXPECT_EQ(malformed->reason.starts_with("the folder"), reason.starts_with("the folder"))
                << malformed->reason;
        }
    }
}

// What the folder check reads is what was open when it began: a folder swapped for a link, or for
// another folder, after it was opened is not what it checks.
TEST(Verify, ChecksTheOpenFolderWhateverTakesItsPathMeanwhile)
{
    const Keys& keys = Keys::get();
    TempDir tmp;
    for (const PanelFile& file : panelFiles()) {
        PlimTest::writeFile(tmp / "panel" / file.path, file.bytes);
        PlimTest::writeFile(tmp / "planted" / file.path, file.path == "index.html" ? "planted" : file.bytes);
    }
    PlimTest::writeFile(tmp / "panel/META-INF/signatures.xml", signedXml(panelFiles(), keys.signer));
    PlimTest::writeFile(tmp / "planted/META-INF/signatures.xml", signedXml(panelFiles(), keys.signer));
    const Verdict valid = Valid{"CN=Plim Test", day(2024, 1, 1), day(2034, 1, 1)};
    const auto opened = Platform::FileDescriptor::openForReading(tmp / "panel");
    ASSERT_TRUE(opened.isOpen());

    std::filesystem::rename(tmp / "panel", tmp / "moved");
    std::filesystem::create_directory_symlink(tmp / "planted", tmp / "panel");
    EXPECT_EQ(verifyFolder(opened, system_clock::time_point(now)), valid);
    EXPECT_EQ(verifyFolder(tmp / "panel", system_clock::time_point(now)),
              Verdict(Malformed{"not a folder: " + (tmp / "panel").string()}));

    std::filesystem::remove(tmp / "panel");
    std::filesystem::rename(tmp / "planted", tmp / "panel");
    EXPECT_EQ(verifyFolder(opened, system_clock::time_point(now)), valid);
    EXPECT_EQ(verifyFolder(tmp / "panel", system_clock::time_point(now)), Verdict(FileChanged{"index.html"}));

    const auto file = Platform::FileDescriptor::openForReading(tmp / "moved/index.html");
    EXPECT_EQ(verifyFolder(file, system_clock::time_point(now)), Verdict(Malformed{"not a folder"}));
    EXPECT_EQ(verifyFolder(Platform::FileDescriptor(), system_clock::time_point(now)),
              Verdict(Malformed{"not a folder"}));
}

} // namespace
