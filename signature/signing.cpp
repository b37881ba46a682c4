#include "signature/signing.h"

#include "platform/file_descriptor.h"
#include "signature/crypto.h"
#include "signature/package_signature.h"
#include "signature/xml_document.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <zip.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

namespace Signature {

namespace {

using Crypto::BioPtr;
using Crypto::KeyPtr;
using Crypto::X509Ptr;

constexpr std::string_view mimetype = "application/vnd.adobe.air-ucf-package+zip";
constexpr std::string_view signaturesPath = "META-INF/signatures.xml";

std::string pemOf(int (*write)(BIO*, void*), void* object)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || write(out.get(), object) != 1) {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

KeyPtr readKey(const std::string& pem)
{
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return KeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

X509Ptr readCertificate(const std::string& pem)
{
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return X509Ptr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
}

bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        return false;
    }
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

} // namespace

Made<Identity> makeIdentity(const CertificateRequest& request)
{
    KeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(request.keyBits)));
    X509Ptr certificate(X509_new());
    if (!key || !certificate) {
        return Problem{"cannot make an RSA key"};
    }
    KeyPtr issuerKey;
    X509Ptr issuerCertificate;
    if (request.issuer != nullptr) {
        issuerKey = readKey(request.issuer->privateKey);
        issuerCertificate = request.issuer->certificates.empty()
                                ? nullptr
                                : readCertificate(request.issuer->certificates.front());
        if (!issuerKey || !issuerCertificate) {
            return Problem{"the issuer's key or certificate cannot be read"};
        }
    }
    X509* issuer = issuerCertificate ? issuerCertificate.get() : certificate.get();
    EVP_PKEY* signingKey = issuerKey ? issuerKey.get() : key.get();

    std::array<unsigned char, 16> serial{};
    RAND_bytes(serial.data(), static_cast<int>(serial.size()));
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial.data(), static_cast<int>(serial.size()), nullptr);
    const bool serialSet =
        number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);

    X509_NAME* name = X509_get_subject_name(certificate.get());
    const bool ok = serialSet && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
                    X509_NAME_add_entry_by_txt(
                        name, "CN", MBSTRING_UTF8,
                        reinterpret_cast<const unsigned char*>(request.commonName.c_str()), -1, -1, 0) == 1 &&
                    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) == 1 &&
                    ASN1_TIME_set(X509_getm_notBefore(certificate.get()),
                                  std::chrono::system_clock::to_time_t(request.validFrom)) != nullptr &&
                    ASN1_TIME_set(X509_getm_notAfter(certificate.get()),
                                  std::chrono::system_clock::to_time_t(request.validUntil)) != nullptr &&
                    X509_set_pubkey(certificate.get(), key.get()) == 1 &&
                    addExtension(certificate.get(), issuer, NID_basic_constraints,
                                 request.authority ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
                    addExtension(certificate.get(), issuer, NID_subject_key_identifier, "hash") &&
                    addExtension(certificate.get(), issuer, NID_key_usage,
                                 request.authority ? "critical,keyCertSign,cRLSign,digitalSignature"
                                                   : "critical,digitalSignature") &&
                    (!request.timeStamping ||
                     addExtension(certificate.get(), issuer, NID_ext_key_usage, "critical,timeStamping")) &&
                    X509_sign(certificate.get(), signingKey, EVP_sha256()) > 0;
    if (!ok) {
        return Problem{"cannot make the certificate"};
    }

    Identity identity;
    identity.privateKey = pemOf(
        [](BIO* out, void* k) {
            return PEM_write_bio_PrivateKey(out, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr,
                                            nullptr);
        },
        key.get());
    identity.certificates.push_back(pemOf(
        [](BIO* out, void* c) { return PEM_write_bio_X509(out, static_cast<X509*>(c)); }, certificate.get()));
    if (request.issuer != nullptr) {
        identity.certificates.insert(identity.certificates.end(), request.issuer->certificates.begin(),
                                     request.issuer->certificates.end());
    }
    return identity;
}

Made<std::string> signTemplate(const std::string& xml, const Identity& identity)
{
    KeyPtr key = readKey(identity.privateKey);
    if (!key) {
        return Problem{"the private key cannot be read"};
    }
    auto parsed = Xml::Document::parse(xml);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        return Problem{*reason};
    }
    const Xml::Document& document = std::get<Xml::Document>(parsed);
    using Xml::dsigNamespace;
    xmlNodePtr root = document.root();
    xmlNodePtr signature = Xml::isElement(root, dsigNamespace, "Signature")
                               ? root
                               : Xml::firstChild(root, dsigNamespace, "Signature");
    xmlNodePtr signedInfo = Xml::firstChild(signature, dsigNamespace, "SignedInfo");
    xmlNodePtr reference = Xml::firstChild(signedInfo, dsigNamespace, "Reference");
    xmlNodePtr digestValue = Xml::firstChild(reference, dsigNamespace, "DigestValue");
    xmlNodePtr signatureValue = Xml::firstChild(signature, dsigNamespace, "SignatureValue");
    const auto methodUri =
        Xml::attribute(Xml::firstChild(signedInfo, dsigNamespace, "SignatureMethod"), "Algorithm");
    const auto digestUri =
        Xml::attribute(Xml::firstChild(reference, dsigNamespace, "DigestMethod"), "Algorithm");
    const auto uri = Xml::attribute(reference, "URI");
    const EVP_MD* signatureMd = methodUri ? Crypto::signatureDigestForUri(*methodUri) : nullptr;
    const EVP_MD* digestMd = digestUri ? Crypto::digestForUri(*digestUri) : nullptr;
    if (digestValue == nullptr || signatureValue == nullptr || signatureMd == nullptr ||
        digestMd == nullptr || !uri || uri->size() < 2 || uri->front() != '#') {
        return Problem{"not a signature template this signer can complete"};
    }
    int count = 0;
    xmlNodePtr referenced = Xml::elementWithId(signature, uri->substr(1), count);
    const auto referencedForm = count == 1 ? document.canonical(referenced) : std::nullopt;
    if (!referencedForm) {
        return Problem{"the template's reference " + *uri + " is not in it once"};
    }
    const std::string digest = Crypto::base64Encode(Crypto::digest(digestMd, *referencedForm));
    xmlNodeSetContent(digestValue, reinterpret_cast<const xmlChar*>(digest.c_str()));

    const auto signedForm = document.canonical(signedInfo);
    Crypto::MdContextPtr signer(EVP_MD_CTX_new());
    std::size_t length = 0;
    const auto* data = signedForm ? reinterpret_cast<const unsigned char*>(signedForm->data()) : nullptr;
    if (!signedForm || !signer ||
        EVP_DigestSignInit(signer.get(), nullptr, signatureMd, nullptr, key.get()) != 1 ||
        EVP_DigestSign(signer.get(), nullptr, &length, data, signedForm->size()) != 1) {
        return Problem{"cannot sign"};
    }
    std::string value(length, '\0');
    if (EVP_DigestSign(signer.get(), reinterpret_cast<unsigned char*>(value.data()), &length, data,
                       signedForm->size()) != 1) {
        return Problem{"cannot sign"};
    }
    value.resize(length);
    const std::string text = Crypto::base64Encode(value, 76);
    xmlNodeSetContent(signatureValue, reinterpret_cast<const xmlChar*>(text.c_str()));
    return document.serialized();
}

Made<std::string> signaturesXml(const std::vector<PanelFile>& files, const Identity& identity,
                                const SigningOptions& options)
{
    std::string certificates;
    for (const std::string& pem : identity.certificates) {
        X509Ptr certificate = readCertificate(pem);
        unsigned char* der = nullptr;
        const int length = certificate ? i2d_X509(certificate.get(), &der) : -1;
        if (length < 0) {
            return Problem{"a certificate cannot be read"};
        }
        certificates += "<X509Certificate>" +
                        Crypto::base64Encode(std::string_view(reinterpret_cast<char*>(der),
                                                              static_cast<std::size_t>(length))) +
                        "</X509Certificate>\n";
        OPENSSL_free(der);
    }
    if (certificates.empty()) {
        return Problem{"no certificate to sign with"};
    }

    std::string manifest;
    for (const PanelFile& file : files) {
        if (file.path == signaturesPath) {
            continue;
        }
        manifest +=
            "<Reference URI=\"" + encodeUri(file.path) +
            "\">\n<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n<DigestValue>" +
            Crypto::base64Encode(Crypto::digest(EVP_sha256(), file.bytes)) + "</DigestValue>\n</Reference>\n";
    }
    const std::string method = options.method == SignatureMethod::rsaSha1
                                   ? "http://www.w3.org/2000/09/xmldsig#rsa-sha1"
                                   : "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    auto signedText = signTemplate(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<signatures>\n"
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"PackageSignature\">\n"
        "<SignedInfo>\n"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
        "<SignatureMethod Algorithm=\"" +
            method +
            "\"/>\n"
            "<Reference Type=\"http://www.w3.org/2000/09/xmldsig#Manifest\" URI=\"#PackageContents\">\n"
            "<Transforms>\n"
            "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
            "</Transforms>\n"
            "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
            "<DigestValue></DigestValue>\n"
            "</Reference>\n"
            "</SignedInfo>\n"
            "<SignatureValue Id=\"PackageSignatureValue\"></SignatureValue>\n"
            "<KeyInfo>\n<X509Data>\n" +
            certificates +
            "</X509Data>\n</KeyInfo>\n"
            "<Object>\n<Manifest Id=\"PackageContents\">\n" +
            manifest + "</Manifest>\n</Object>\n</Signature>\n</signatures>\n",
        identity);
    if (auto* problem = std::get_if<Problem>(&signedText); problem != nullptr || !options.timeStamp) {
        return signedText;
    }
    std::string xml = std::get<std::string>(signedText);

    // The time-stamp covers the canonical SignatureValue element, its base64 on one line or as written.
    auto parsed = Xml::Document::parse(xml);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        return Problem{*reason};
    }
    const Xml::Document& document = std::get<Xml::Document>(parsed);
    xmlNodePtr signatureValue =
        Xml::firstChild(Xml::firstChild(document.root(), Xml::dsigNamespace, "Signature"), Xml::dsigNamespace,
                        "SignatureValue");
    if (options.timeStampOneLine) {
        std::string oneLine = Xml::text(signatureValue);
        std::erase(oneLine, '\n');
        xmlNodeSetContent(signatureValue, reinterpret_cast<const xmlChar*>(oneLine.c_str()));
    }
    const auto valueForm = document.canonical(signatureValue);
    const auto token = valueForm ? options.timeStamp(*valueForm) : std::nullopt;
    if (!token) {
        return xml;
    }
    const std::string object =
        "<Object>\n"
        "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.1.1#\" "
        "Target=\"#PackageSignature\">\n"
        "<xades:UnsignedProperties>\n<xades:UnsignedSignatureProperties>\n"
        "<xades:SignatureTimeStamp>\n"
        "<xades:HashDataInfo uri=\"#PackageSignatureValue\">\n"
        "<Transforms>\n"
        "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
        "</Transforms>\n"
        "</xades:HashDataInfo>\n"
        "<xades:EncapsulatedTimeStamp>\n" +
        Crypto::base64Encode(*token) +
        "\n</xades:EncapsulatedTimeStamp>\n"
        "</xades:SignatureTimeStamp>\n"
        "</xades:UnsignedSignatureProperties>\n</xades:UnsignedProperties>\n"
        "</xades:QualifyingProperties>\n</Object>\n";
    xml.insert(xml.rfind("</Signature>"), object);
    return xml;
}

Made<std::vector<PanelFile>> readPanelFolder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<PanelFile> files;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::file_status status = walk->symlink_status(error);
        const std::string relative = walk->path().lexically_relative(folder).generic_string();
        if (error || fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            return Problem{relative + " is not a plain file"};
        }
        if (relative == signaturesPath) {
            continue;
        }
        auto bytes = Platform::readFile(walk->path(), SIZE_MAX, false);
        if (!bytes) {
            return Problem{relative + " cannot be read"};
        }
        files.push_back({relative, std::move(*bytes)});
    }
    if (error) {
        return Problem{folder.string() + " cannot be read: " + error.message()};
    }
    std::sort(files.begin(), files.end(),
              [](const PanelFile& a, const PanelFile& b) { return a.path < b.path; });
    return files;
}

std::optional<Problem> writeArchive(const std::vector<PanelFile>& files, const std::filesystem::path& path)
{
    int code = 0;
    std::unique_ptr<zip_t, void (*)(zip_t*)> archive(zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code),
                                                     zip_discard);
    if (!archive) {
        return Problem{"cannot create " + path.string()};
    }
    // 2024-01-01 00:00 in MS-DOS form, so the same files make the same archive.
    constexpr zip_uint16_t dosTime = 0;
    constexpr zip_uint16_t dosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
    std::set<std::string> folders;
    for (const PanelFile& file : files) {
        // Folders first, as zip tools write them, each once.
        for (std::size_t slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1)) {
            const std::string folder = file.path.substr(0, slash);
            if (folders.insert(folder).second) {
                const zip_int64_t index = zip_dir_add(archive.get(), folder.c_str(), ZIP_FL_ENC_UTF_8);
                if (index < 0) {
                    return Problem{"cannot add the folder " + folder};
                }
                zip_file_set_dostime(archive.get(), static_cast<zip_uint64_t>(index), dosTime, dosDate, 0);
            }
        }
        zip_source_t* source = zip_source_buffer(archive.get(), file.bytes.data(), file.bytes.size(), 0);
        const zip_int64_t index = source ? zip_file_add(archive.get(), file.path.c_str(), source,
                                                        ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
                                         : -1;
        if (index < 0) {
            zip_source_free(source);
            return Problem{"cannot add " + file.path};
        }
        const auto at = static_cast<zip_uint64_t>(index);
        zip_file_set_dostime(archive.get(), at, dosTime, dosDate, 0);
        zip_set_file_compression(archive.get(), at, file.path == "mimetype" ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 9);
    }
    if (zip_close(archive.get()) != 0) {
        return Problem{std::string("cannot write the archive: ") + zip_strerror(archive.get())};
    }
    archive.release();
    return std::nullopt;
}

std::optional<Problem> writeSignedArchive(const std::vector<PanelFile>& files, const Identity& identity,
                                          const std::filesystem::path& archive, const SigningOptions& options)
{
    std::vector<PanelFile> packed;
    const bool hasMimetype =
        std::any_of(files.begin(), files.end(), [](const PanelFile& f) { return f.path == "mimetype"; });
    if (!hasMimetype) {
        packed.push_back({"mimetype", std::string(mimetype)});
    }
    for (const PanelFile& file : files) {
        if (file.path != signaturesPath) {
            packed.push_back(file);
        }
    }
    // mimetype first, the rest in order.
    std::stable_sort(packed.begin(), packed.end(), [](const PanelFile& a, const PanelFile& b) {
        if ((a.path == "mimetype") != (b.path == "mimetype")) {
            return a.path == "mimetype";
        }
        return a.path < b.path;
    });
    auto xml = signaturesXml(packed, identity, options);
    if (auto* problem = std::get_if<Problem>(&xml)) {
        return *problem;
    }
    PanelFile signatures{std::string(signaturesPath), std::get<std::string>(xml)};
    packed.insert(std::upper_bound(packed.begin() + 1, packed.end(), signatures,
                                   [](const PanelFile& a, const PanelFile& b) { return a.path < b.path; }),
                  std::move(signatures));
    return writeArchive(packed, archive);
}

} // namespace Signature
