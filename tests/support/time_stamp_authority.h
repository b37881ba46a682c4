#pragma once

#include "signature/signing.h"

#include <openssl/pem.h>
#include <openssl/ts.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace PlimTest {

// An RFC 3161 time-stamp authority made with OpenSSL's own TS support: it answers a request for
// the given bytes with a response (or the bare token inside it) stating a fixed time.
class TimeStampAuthority
{
public:
    enum class Form
    {
        response,
        token
    };

    TimeStampAuthority(Signature::Identity identity, Signature::Time time)
        : m_identity(std::move(identity)), m_time(time)
    {
    }
    // Tokens made by `identity` (which must be fit to time-stamp) and then signed again by `signAs`,
    // one OpenSSL's authority would refuse, e.g. without the time-stamping purpose. Always bare tokens.
    TimeStampAuthority(Signature::Identity identity, Signature::Time time, Signature::Identity signAs)
        : m_identity(std::move(identity)), m_time(time), m_signAs(std::move(signAs))
    {
    }

    // The DER the signer embeds, over `data` with the given imprint digest.
    std::optional<std::string> stamp(std::string_view data, const EVP_MD* md = EVP_sha1(),
                                     Form form = Form::response) const
    {
        unsigned char imprint[EVP_MAX_MD_SIZE];
        unsigned int imprintLength = 0;
        EVP_Digest(data.data(), data.size(), imprint, &imprintLength, md, nullptr);

        TS_REQ* request = TS_REQ_new();
        TS_MSG_IMPRINT* message = TS_MSG_IMPRINT_new();
        X509_ALGOR* algorithm = X509_ALGOR_new();
        X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
        TS_MSG_IMPRINT_set_algo(message, algorithm);
        TS_MSG_IMPRINT_set_msg(message, imprint, static_cast<int>(imprintLength));
        TS_REQ_set_version(request, 1);
        TS_REQ_set_msg_imprint(request, message);
        TS_REQ_set_cert_req(request, 1);
        X509_ALGOR_free(algorithm);
        TS_MSG_IMPRINT_free(message);

        BIO* requestBio = BIO_new(BIO_s_mem());
        i2d_TS_REQ_bio(requestBio, request);
        TS_REQ_free(request);

        BIO* keyBio =
            BIO_new_mem_buf(m_identity.privateKey.data(), static_cast<int>(m_identity.privateKey.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        BIO* certBio = BIO_new_mem_buf(m_identity.certificates.front().data(),
                                       static_cast<int>(m_identity.certificates.front().size()));
        X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO_free(certBio);

        TS_RESP_CTX* context = TS_RESP_CTX_new();
        ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.4146.2.3", 1);
        TS_RESP_CTX_set_signer_cert(context, certificate);
        TS_RESP_CTX_set_signer_key(context, key);
        TS_RESP_CTX_set_signer_digest(context, EVP_sha256());
        TS_RESP_CTX_set_def_policy(context, policy);
        TS_RESP_CTX_add_md(context, EVP_sha1());
        TS_RESP_CTX_add_md(context, EVP_sha256());
        TS_RESP_CTX_set_time_cb(context, fixedTime, const_cast<Signature::Time*>(&m_time));
        TS_RESP* response = TS_RESP_create_response(context, requestBio);
        TS_RESP_CTX_free(context);
        ASN1_OBJECT_free(policy);
        X509_free(certificate);
        EVP_PKEY_free(key);
        BIO_free(requestBio);
        if (response == nullptr) {
            throw std::runtime_error("the time-stamp authority failed");
        }

        unsigned char* der = nullptr;
        int length = 0;
        if (m_signAs) {
            TS_TST_INFO* info = PKCS7_to_TS_TST_INFO(TS_RESP_get_token(response));
            PKCS7* token = signedAgain(info, *m_signAs);
            length = token ? i2d_PKCS7(token, &der) : -1;
            PKCS7_free(token);
            TS_TST_INFO_free(info);
        } else {
            length = form == Form::response ? i2d_TS_RESP(response, &der)
                                            : i2d_PKCS7(TS_RESP_get_token(response), &der);
        }
        TS_RESP_free(response);
        if (length <= 0) {
            throw std::runtime_error("the time-stamp authority failed");
        }
        std::string result(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        return result;
    }

private:
    // A token over the same TSTInfo, signed as OpenSSL's authority signs one but by `identity`.
    static PKCS7* signedAgain(TS_TST_INFO* info, const Signature::Identity& identity)
    {
        BIO* keyBio =
            BIO_new_mem_buf(identity.privateKey.data(), static_cast<int>(identity.privateKey.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        BIO_free(keyBio);
        BIO* certBio = BIO_new_mem_buf(identity.certificates.front().data(),
                                       static_cast<int>(identity.certificates.front().size()));
        X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        BIO_free(certBio);
        PKCS7* token = PKCS7_new();
        PKCS7_set_type(token, NID_pkcs7_signed);
        PKCS7_SIGNER_INFO* signer = PKCS7_add_signature(token, certificate, key, EVP_sha256());
        PKCS7_add_signed_attribute(signer, NID_pkcs9_contentType, V_ASN1_OBJECT,
                                   OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
        PKCS7_add_certificate(token, certificate);
        PKCS7* content = PKCS7_new();
        content->d.other = ASN1_TYPE_new();
        content->type = OBJ_nid2obj(NID_id_smime_ct_TSTInfo);
        ASN1_TYPE_set(content->d.other, V_ASN1_OCTET_STRING, ASN1_OCTET_STRING_new());
        PKCS7_set_content(token, content);
        BIO* data = PKCS7_dataInit(token, nullptr);
        const bool ok = i2d_TS_TST_INFO_bio(data, info) != 0 && PKCS7_dataFinal(token, data) == 1;
        BIO_free_all(data);
        X509_free(certificate);
        EVP_PKEY_free(key);
        if (!ok) {
            PKCS7_free(token);
            return nullptr;
        }
        return token;
    }

    static int fixedTime(TS_RESP_CTX*, void* data, long* seconds, long* microseconds)
    {
        *seconds = static_cast<long>(static_cast<Signature::Time*>(data)->time_since_epoch().count());
        *microseconds = 0;
        return 1;
    }

    Signature::Identity m_identity;
    Signature::Time m_time;
    std::optional<Signature::Identity> m_signAs;
};

} // namespace PlimTest
