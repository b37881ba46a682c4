#include "signature/package_signature.h"

#include "signature/crypto.h"
#include "signature/xml_document.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>

namespace Signature {

namespace {

using namespace Xml;
using Crypto::X509Ptr;

constexpr std::string_view c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view c14nWithComments = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";

Verdict malformed(std::string reason)
{
    return Malformed{std::move(reason)};
}

bool isCanonicalization(const std::optional<std::string>& uri)
{
    return uri && (*uri == c14n || *uri == c14nWithComments);
}

struct Reference
{
    std::string uri;
    const EVP_MD* md = nullptr;
    std::string digest;
    std::vector<std::string> transforms;
};

std::variant<Reference, Verdict> readReference(xmlNodePtr element, const char* where)
{
    Reference reference;
    const auto uri = attribute(element, "URI");
    if (!uri) {
        return malformed(std::string("a Reference in the ") + where + " has no URI");
    }
    reference.uri = *uri;
    if (xmlNodePtr transforms = firstChild(element, dsigNamespace, "Transforms")) {
        for (xmlNodePtr transform : children(transforms, dsigNamespace, "Transform")) {
            reference.transforms.push_back(attribute(transform, "Algorithm").value_or(""));
        }
    }
    const auto method = attribute(firstChild(element, dsigNamespace, "DigestMethod"), "Algorithm");
    reference.md = method ? Crypto::digestForUri(*method) : nullptr;
    if (reference.md == nullptr) {
        return malformed("the Reference to " + reference.uri + " has no digest method this verifier knows");
    }
    xmlNodePtr value = firstChild(element, dsigNamespace, "DigestValue");
    const auto digest = value ? Crypto::base64Decode(text(value)) : std::nullopt;
    if (!digest) {
        return malformed("the Reference to " + reference.uri + " has no readable DigestValue");
    }
    reference.digest = *digest;
    return reference;
}

// The time-stamping roots this library ships (PEM), for authorities whose roots today's system
// stores no longer hold; each file's source is written beside it in time_stamping_roots/.
constexpr const char* shippedRoots[] = {
#include "signature/time_stamping_roots.inc"
};

// RSA of at least 1024 bits with an odd public exponent of at least 3; the reason otherwise.
std::optional<std::string> weakKey(EVP_PKEY* key)
{
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        return "is not RSA";
    }
    if (EVP_PKEY_get_bits(key) < 1024) {
        return "is shorter than 1024 bits";
    }
    BIGNUM* exponent = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent) != 1 || exponent == nullptr) {
        return "has no readable exponent";
    }
    const bool usable = BN_is_odd(exponent) && !BN_is_one(exponent) && !BN_is_negative(exponent);
    BN_free(exponent);
    if (!usable) {
        return "has an exponent that is not odd and at least 3";
    }
    return std::nullopt;
}

bool issuedBy(X509* certificate, X509* issuer)
{
    return X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(issuer)) == 0;
}

// The signer's certificate (the first) must itself verify, so that what it says is what its
// issuer signed: a self-issued one under its own key, any other under the key of the certificate
// in KeyInfo that issued it, and that one the same way up the chain. A chain may end at a
// certificate whose issuer is left out, as chains from a certification authority often leave out
// the root, but never at the signer's own. Every key on the way follows the key rules.
std::optional<std::string> checkCertificates(const std::vector<X509Ptr>& certificates)
{
    X509* current = certificates.front().get();
    std::set<X509*> seen{current};
    while (true) {
        if (auto weak = weakKey(X509_get0_pubkey(current))) {
            return (current == certificates.front().get() ? "the certificate's key "
                                                          : "a key of its chain ") +
                   *weak;
        }
        if (issuedBy(current, current)) {
            if (X509_verify(current, X509_get0_pubkey(current)) != 1) {
                return std::string("the certificate's own signature does not verify");
            }
            return std::nullopt;
        }
        X509* issuer = nullptr;
        for (const X509Ptr& candidate : certificates) {
            if (!seen.contains(candidate.get()) && issuedBy(current, candidate.get())) {
                issuer = candidate.get();
                break;
            }
        }
        if (issuer == nullptr) {
            if (current == certificates.front().get()) {
                return std::string("KeyInfo holds no certificate that issued the signer's");
            }
            return std::nullopt;
        }
        if (X509_verify(current, X509_get0_pubkey(issuer)) != 1) {
            return std::string("the certificate's own signature does not verify");
        }
        seen.insert(issuer);
        current = issuer;
    }
}

// The store a time-stamping authority's certificate must chain to: the system's, the shipped
// roots and the caller's.
Crypto::StorePtr timeStampStore(const Trust& trust)
{
    Crypto::StorePtr store(X509_STORE_new());
    if (!store) {
        return store;
    }
    // A missing system store leaves only the shipped roots; its errors are not this check's.
    X509_STORE_set_default_paths(store.get());
    ERR_clear_error();
    std::vector<std::string_view> roots(std::begin(shippedRoots), std::end(shippedRoots));
    roots.insert(roots.end(), trust.timeStampRoots.begin(), trust.timeStampRoots.end());
    for (std::string_view pem : roots) {
        Crypto::BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        X509Ptr root(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
        if (root) {
            X509_STORE_add_cert(store.get(), root.get());
        }
    }
    ERR_clear_error();
    return store;
}

// The time a time-stamp token vouches for, or nothing when it vouches for none. It does only when
// its own signature verifies with its signer's certificate, its imprint matches one of the given
// canonical forms, and that certificate carries the time-stamping purpose, chains at the token's
// own time to a trusted root (see timeStampStore; never to a root only the token carries) and is
// not the package signer's key: a token anyone could make vouches for nothing.
std::optional<Time> timeStampTime(std::string_view der, const std::vector<std::string>& imprinted,
                                  EVP_PKEY* packageKey, X509_STORE* store)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Crypto::TsRespPtr response(d2i_TS_RESP(nullptr, &p, static_cast<long>(der.size())));
    Crypto::Pkcs7Ptr bare;
    PKCS7* token = nullptr;
    if (response) {
        const ASN1_INTEGER* status = TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(response.get()));
        const long code = status ? ASN1_INTEGER_get(status) : -1;
        if (code != 0 && code != 1) {
            return std::nullopt;
        }
        token = TS_RESP_get_token(response.get());
    } else {
        p = reinterpret_cast<const unsigned char*>(der.data());
        bare.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
        token = bare.get();
    }
    if (token == nullptr || !PKCS7_type_is_signed(token) || PKCS7_get_detached(token)) {
        return std::nullopt;
    }
    STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(token);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1) {
        return std::nullopt;
    }
    STACK_OF(X509)* signerCertificates = PKCS7_get0_signers(token, nullptr, 0);
    if (signerCertificates == nullptr) {
        return std::nullopt;
    }
    X509* signer = sk_X509_num(signerCertificates) == 1 ? sk_X509_value(signerCertificates, 0) : nullptr;
    sk_X509_free(signerCertificates);
    if (signer == nullptr) {
        return std::nullopt;
    }
    Crypto::BioPtr content(PKCS7_dataInit(token, nullptr));
    if (!content) {
        return std::nullopt;
    }
    std::array<char, 4096> buffer{};
    while (BIO_read(content.get(), buffer.data(), static_cast<int>(buffer.size())) > 0) {
    }
    if (PKCS7_signatureVerify(content.get(), token, sk_PKCS7_SIGNER_INFO_value(signers, 0), signer) != 1) {
        return std::nullopt;
    }
    Crypto::TstInfoPtr info(PKCS7_to_TS_TST_INFO(token));
    if (!info) {
        return std::nullopt;
    }
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(info.get());
    const ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR_get0(&algorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(imprint));
    const EVP_MD* md = algorithm ? EVP_get_digestbyobj(algorithm) : nullptr;
    const ASN1_OCTET_STRING* value = TS_MSG_IMPRINT_get_msg(imprint);
    if (md == nullptr || value == nullptr) {
        return std::nullopt;
    }
    const std::string_view expected(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                    static_cast<std::size_t>(ASN1_STRING_length(value)));
    if (std::none_of(imprinted.begin(), imprinted.end(),
                     [&](const std::string& form) { return Crypto::digest(md, form) == expected; })) {
        return std::nullopt;
    }
    const auto time = Crypto::toTime(TS_TST_INFO_get_time(info.get()));
    if (!time) {
        return std::nullopt;
    }

    // Who vouches for the time.
    if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) == 0 ||
        (X509_get_extended_key_usage(signer) & XKU_TIMESTAMP) == 0) {
        return std::nullopt;
    }
    if (EVP_PKEY_eq(X509_get0_pubkey(signer), packageKey) == 1) {
        return std::nullopt;
    }
    std::unique_ptr<X509_STORE_CTX, Crypto::Deleter<X509_STORE_CTX_free>> chain(X509_STORE_CTX_new());
    if (store == nullptr || !chain ||
        X509_STORE_CTX_init(chain.get(), store, signer, token->d.sign->cert) != 1 ||
        X509_STORE_CTX_set_purpose(chain.get(), X509_PURPOSE_TIMESTAMP_SIGN) != 1) {
        return std::nullopt;
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(chain.get()),
                               static_cast<time_t>(time->time_since_epoch().count()));
    const bool trusted = X509_verify_cert(chain.get()) == 1;
    ERR_clear_error();
    return trusted ? time : std::nullopt;
}

bool isXadesNamespace(const xmlNs* ns)
{
    return ns != nullptr && ns->href != nullptr &&
           std::strncmp(reinterpret_cast<const char*>(ns->href), "http://uri.etsi.org/01903/", 26) == 0;
}

void findTimeStamps(xmlNodePtr scope, std::vector<xmlNodePtr>& found)
{
    for (xmlNodePtr child = scope->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        if (isXadesNamespace(child->ns) &&
            std::strcmp(reinterpret_cast<const char*>(child->name), "EncapsulatedTimeStamp") == 0) {
            found.push_back(child);
        } else {
            findTimeStamps(child, found);
        }
    }
}

} // namespace

std::optional<std::string> decodeUri(std::string_view uri)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] != '%') {
            path += uri[i];
            continue;
        }
        if (i + 2 >= uri.size() || digit(uri[i + 1]) < 0 || digit(uri[i + 2]) < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(digit(uri[i + 1]) * 16 + digit(uri[i + 2]));
        i += 2;
    }
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return path;
}

std::string encodeUri(std::string_view path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : path) {
        if (std::isalnum(c) != 0 && c < 0x80) {
            uri += static_cast<char>(c);
        } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

std::variant<PackageSignature, Verdict> checkSignaturesXml(std::string_view xml, Time now, const Trust& trust)
{
    auto parsed = Document::parse(xml);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        return malformed(*reason);
    }
    const Document& document = std::get<Document>(parsed);
    xmlNodePtr root = document.root();
    xmlNodePtr signature =
        isElement(root, dsigNamespace, "Signature") ? root : firstChild(root, dsigNamespace, "Signature");
    if (signature == nullptr) {
        return Unsigned{};
    }

    xmlNodePtr signedInfo = firstChild(signature, dsigNamespace, "SignedInfo");
    if (signedInfo == nullptr) {
        return malformed("the Signature has no SignedInfo");
    }
    const auto canonicalization =
        attribute(firstChild(signedInfo, dsigNamespace, "CanonicalizationMethod"), "Algorithm");
    if (!isCanonicalization(canonicalization)) {
        return malformed("SignedInfo's canonicalization is not Canonical XML 1.0");
    }
    const auto methodUri = attribute(firstChild(signedInfo, dsigNamespace, "SignatureMethod"), "Algorithm");
    const EVP_MD* signatureMd = methodUri ? Crypto::signatureDigestForUri(*methodUri) : nullptr;
    if (signatureMd == nullptr) {
        return malformed("the signature method is not RSA with SHA-1 or SHA-2");
    }

    // SignedInfo covers one thing: the Manifest listing the files.
    const auto signedReferences = children(signedInfo, dsigNamespace, "Reference");
    if (signedReferences.size() != 1) {
        return malformed("SignedInfo must hold exactly one Reference");
    }
    auto read = readReference(signedReferences.front(), "SignedInfo");
    if (auto* verdict = std::get_if<Verdict>(&read)) {
        return *verdict;
    }
    const Reference& manifestReference = std::get<Reference>(read);
    if (manifestReference.uri.size() < 2 || manifestReference.uri.front() != '#') {
        return malformed("SignedInfo's Reference does not point inside signatures.xml");
    }
    for (const std::string& transform : manifestReference.transforms) {
        if (!isCanonicalization(transform)) {
            return malformed("SignedInfo's Reference has a transform other than Canonical XML 1.0");
        }
    }
    int count = 0;
    xmlNodePtr manifest = elementWithId(signature, manifestReference.uri.substr(1), count);
    if (count != 1 || !isElement(manifest, dsigNamespace, "Manifest")) {
        return malformed("the signed Manifest " + manifestReference.uri + " is not in signatures.xml once");
    }
    // A same-document reference drops comments whatever the transform says.
    const auto manifestForm = document.canonical(manifest, false);
    if (!manifestForm) {
        return malformed("the Manifest cannot be canonicalised");
    }
    if (Crypto::digest(manifestReference.md, *manifestForm) != manifestReference.digest) {
        return ManifestDigestWrong{};
    }

    xmlNodePtr signatureValue = firstChild(signature, dsigNamespace, "SignatureValue");
    const auto signatureBytes = signatureValue ? Crypto::base64Decode(text(signatureValue)) : std::nullopt;
    if (!signatureBytes) {
        return malformed("SignatureValue is missing or not base64");
    }

    std::vector<X509Ptr> certificates;
    for (xmlNodePtr x509Data :
         children(firstChild(signature, dsigNamespace, "KeyInfo"), dsigNamespace, "X509Data")) {
        for (xmlNodePtr element : children(x509Data, dsigNamespace, "X509Certificate")) {
            const auto der = Crypto::base64Decode(text(element));
            if (!der) {
                return malformed("an X509Certificate is not base64");
            }
            X509Ptr certificate = Crypto::parseCertificate(*der);
            if (!certificate) {
                return malformed("an X509Certificate does not parse");
            }
            certificates.push_back(std::move(certificate));
        }
    }
    if (certificates.empty()) {
        return malformed("KeyInfo holds no X509Certificate");
    }
    X509* signer = certificates.front().get();
    if (auto problem = checkCertificates(certificates)) {
        return malformed(*problem);
    }

    const auto signedForm = document.canonical(signedInfo, *canonicalization == c14nWithComments);
    EVP_PKEY* key = X509_get0_pubkey(signer);
    if (!signedForm || key == nullptr) {
        return malformed("SignedInfo or the certificate's key cannot be read");
    }
    Crypto::MdContextPtr verifier(EVP_MD_CTX_new());
    if (!verifier || EVP_DigestVerifyInit(verifier.get(), nullptr, signatureMd, nullptr, key) != 1 ||
        EVP_DigestVerify(verifier.get(), reinterpret_cast<const unsigned char*>(signatureBytes->data()),
                         signatureBytes->size(), reinterpret_cast<const unsigned char*>(signedForm->data()),
                         signedForm->size()) != 1) {
        return SignatureWrong{};
    }

    PackageSignature package;
    std::set<std::string> listed;
    for (xmlNodePtr element : children(manifest, dsigNamespace, "Reference")) {
        auto file = readReference(element, "Manifest");
        if (auto* verdict = std::get_if<Verdict>(&file)) {
            return *verdict;
        }
        Reference& reference = std::get<Reference>(file);
        if (!reference.transforms.empty()) {
            return malformed("the Reference to " + reference.uri + " has transforms");
        }
        auto path = decodeUri(reference.uri);
        if (!path || path->empty()) {
            return malformed("the Manifest lists a file with an unreadable URI: " + reference.uri);
        }
        if (!listed.insert(*path).second) {
            return malformed("the Manifest lists " + *path + " twice");
        }
        package.files.push_back({std::move(*path), reference.md, std::move(reference.digest)});
    }

    // The time the certificate must have been valid at: the token's, when one vouches for the
    // signature value, else now. The imprint is over the canonical SignatureValue element; signers
    // take it with the base64 as written or on one line, so both are tried.
    std::optional<Time> signedAt;
    std::vector<xmlNodePtr> timeStamps;
    findTimeStamps(signature, timeStamps);
    if (!timeStamps.empty()) {
        std::vector<std::string> forms;
        if (auto written = document.canonical(signatureValue)) {
            forms.push_back(std::move(*written));
        }
        std::string oneLine;
        for (char c : text(signatureValue)) {
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                oneLine += c;
            }
        }
        xmlNodeSetContent(signatureValue, reinterpret_cast<const xmlChar*>(oneLine.c_str()));
        if (auto unwrapped = document.canonical(signatureValue)) {
            forms.push_back(std::move(*unwrapped));
        }
        const Crypto::StorePtr store = timeStampStore(trust);
        for (xmlNodePtr element : timeStamps) {
            const auto der = Crypto::base64Decode(text(element));
            if (der && (signedAt = timeStampTime(*der, forms, key, store.get()))) {
                break;
            }
        }
    }

    const auto begins = Crypto::toTime(X509_get0_notBefore(signer));
    const auto ends = Crypto::toTime(X509_get0_notAfter(signer));
    if (!begins || !ends) {
        return malformed("the certificate's dates cannot be read");
    }
    const Time at = signedAt.value_or(now);
    if (at > *ends) {
        package.certificate = CertificateExpired{*ends};
    } else if (at < *begins) {
        package.certificate = CertificateNotYetValid{*begins};
    } else {
        package.certificate = Valid{Crypto::subjectText(signer), *begins, *ends, signedAt};
    }
    return package;
}

} // namespace Signature
