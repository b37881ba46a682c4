#include "signature/crypto.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>

#include <array>
#include <ctime>

namespace Signature::Crypto {

const EVP_MD* digestForUri(std::string_view uri)
{
    if (uri == "http://www.w3.org/2000/09/xmldsig#sha1") {
        return EVP_sha1();
    }
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha256") {
        return EVP_sha256();
    }
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#sha384") {
        return EVP_sha384();
    }
    if (uri == "http://www.w3.org/2001/04/xmlenc#sha512") {
        return EVP_sha512();
    }
    return nullptr;
}

const EVP_MD* signatureDigestForUri(std::string_view uri)
{
    if (uri == "http://www.w3.org/2000/09/xmldsig#rsa-sha1") {
        return EVP_sha1();
    }
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256") {
        return EVP_sha256();
    }
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384") {
        return EVP_sha384();
    }
    if (uri == "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512") {
        return EVP_sha512();
    }
    return nullptr;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            compact.push_back(c);
        }
    }
    if (compact.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes(compact.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    if (!compact.empty() && compact.back() == '=') {
        padding = compact.size() >= 2 && compact[compact.size() - 2] == '=' ? 2 : 1;
    }
    // '=' anywhere but the end is not base64.
    if (compact.find('=') < compact.size() - padding) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

std::string base64Encode(std::string_view bytes, std::size_t width)
{
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    if (width == 0) {
        return encoded;
    }
    std::string wrapped;
    for (std::size_t at = 0; at < encoded.size(); at += width) {
        if (at > 0) {
            wrapped += '\n';
        }
        wrapped += encoded.substr(at, width);
    }
    return wrapped;
}

Hasher::Hasher(const EVP_MD* md) : m_context(EVP_MD_CTX_new())
{
    if (m_context && EVP_DigestInit_ex(m_context.get(), md, nullptr) != 1) {
        m_context.reset();
    }
}

void Hasher::add(const void* data, std::size_t size)
{
    if (m_context && EVP_DigestUpdate(m_context.get(), data, size) != 1) {
        m_context.reset();
    }
}

std::string Hasher::finish()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    if (!m_context || EVP_DigestFinal_ex(m_context.get(), value.data(), &length) != 1) {
        return {};
    }
    m_context.reset();
    return std::string(reinterpret_cast<const char*>(value.data()), length);
}

std::string digest(const EVP_MD* md, std::string_view bytes)
{
    Hasher hasher(md);
    hasher.add(bytes.data(), bytes.size());
    return hasher.finish();
}

std::string hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

X509Ptr parseCertificate(std::string_view der)
{
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::optional<std::chrono::sys_seconds> toTime(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return std::nullopt;
    }
    return std::chrono::sys_seconds(std::chrono::seconds(timegm(&parts)));
}

std::string subjectText(X509* certificate)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0,
                                   XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        return {};
    }
    BUF_MEM* buffer = nullptr;
    BIO_get_mem_ptr(out.get(), &buffer);
    return buffer ? std::string(buffer->data, buffer->length) : std::string();
}

} // namespace Signature::Crypto
