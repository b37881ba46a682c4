#pragma once

#include "signature/signature.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Signing a panel in the format Adobe's applications check (see signature.h): certificates to sign
// with, signatures.xml for a set of files, and the signed archive. Used by the build to sign the
// demo panel and by the tests to make their fixtures.
namespace Signature {

// Why something could not be made.
struct Problem
{
    std::string reason;
};
template <typename T> using Made = std::variant<T, Problem>;

// A private key and its certificate, followed by the certificates of its chain, all PEM.
struct Identity
{
    std::string privateKey;
    std::vector<std::string> certificates;
};

struct CertificateRequest
{
    std::string commonName;
    Time validFrom;
    Time validUntil;
    int keyBits = 2048;
    // The issuer; self-signed when absent. The new identity's chain continues the issuer's.
    const Identity* issuer = nullptr;
    bool authority = false;    // may issue certificates
    bool timeStamping = false; // extended key usage timeStamping (critical), for a time-stamp authority
};

// A fresh RSA key and a certificate for it.
Made<Identity> makeIdentity(const CertificateRequest& request);

enum class SignatureMethod
{
    rsaSha1,
    rsaSha256
};

struct SigningOptions
{
    SignatureMethod method = SignatureMethod::rsaSha256;
    // Asked for an RFC 3161 time-stamp (DER: a bare token or a whole response) over the canonical
    // SignatureValue element; no time-stamp when empty or when it answers nothing.
    std::function<std::optional<std::string>(std::string_view canonicalSignatureValue)> timeStamp = {};
    // Whether the time-stamp covers the SignatureValue with its base64 on one line (as Adobe's
    // signer does) or wrapped as it is written.
    bool timeStampOneLine = true;
};

struct PanelFile
{
    std::string path; // inside the panel, '/'-separated
    std::string bytes;
};

// signatures.xml listing the files.
Made<std::string> signaturesXml(const std::vector<PanelFile>& files, const Identity& identity,
                                const SigningOptions& options = {});

// Completes an XML-DSig template the way signatures.xml is signed: the Signature (the root or a
// child of it) holds SignedInfo with one Reference to an element of the document ("#Id"), an empty
// DigestValue there and an empty SignatureValue. Fills both in, with the key's RSA signature by the
// template's SignatureMethod, and answers the document written out again. KeyInfo is the
// template's own business.
Made<std::string> signTemplate(const std::string& xml, const Identity& identity);

// The panel's files, read from a folder (links refused); META-INF/signatures.xml is left out.
Made<std::vector<PanelFile>> readPanelFolder(const std::filesystem::path& folder);

// Signs the files and packs them with their signatures.xml into a ZIP archive at `archive`, as
// Adobe's signer does: a stored `mimetype` first (added when the files have none), then the
// folders and files in order, with a fixed time stamp.
std::optional<Problem> writeSignedArchive(const std::vector<PanelFile>& files, const Identity& identity,
                                          const std::filesystem::path& archive,
                                          const SigningOptions& options = {});

// Packs the files into a ZIP archive exactly as given, signed or not (for tests and tools that
// need an archive made by hand).
std::optional<Problem> writeArchive(const std::vector<PanelFile>& files,
                                    const std::filesystem::path& archive);

} // namespace Signature
