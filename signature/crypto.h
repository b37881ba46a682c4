#pragma once

#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Small owners and helpers over OpenSSL shared by signing and verification.
namespace Signature::Crypto {

template <auto Free> struct Deleter
{
    template <typename T> void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using MdContextPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, Deleter<PKCS7_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;

// The digest named by an XML-DSig or XML-Enc algorithm URI; nullptr for any other.
const EVP_MD* digestForUri(std::string_view uri);

// The digest of an RSA XML-DSig signature method URI (rsa-sha1, rsa-sha256…); nullptr for any other.
const EVP_MD* signatureDigestForUri(std::string_view uri);

// Base64 as XML-DSig writes it: whitespace anywhere is ignored. Nothing for anything else.
std::optional<std::string> base64Decode(std::string_view text);
// Base64 with a line break every `width` characters (none when width is 0).
std::string base64Encode(std::string_view bytes, std::size_t width = 76);

// The digest of the bytes; empty only if OpenSSL fails.
std::string digest(const EVP_MD* md, std::string_view bytes);
std::string hex(std::string_view bytes);

// An incremental digest.
class Hasher
{
public:
    explicit Hasher(const EVP_MD* md);
    void add(const void* data, std::size_t size);
    std::string finish();

private:
    MdContextPtr m_context;
};

// A DER certificate, as lenient as OpenSSL's parser; nothing if it does not parse.
X509Ptr parseCertificate(std::string_view der);
// The time an ASN.1 time names; nothing if it cannot be read.
std::optional<std::chrono::sys_seconds> toTime(const ASN1_TIME* time);
// The subject as RFC 2253 text.
std::string subjectText(X509* certificate);

} // namespace Signature::Crypto
