#pragma once

#include "signature/signature.h"

#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The checks on signatures.xml itself, before the files are compared with it.
namespace Signature {

struct ListedFile
{
    std::string path;   // decoded from the Reference's URI
    const EVP_MD* md;   // the Reference's digest method
    std::string digest; // the raw digest
};

struct PackageSignature
{
    std::vector<ListedFile> files;
    // What to answer once every file matches: Valid, or why the certificate does not count.
    Verdict certificate;
};

// Reads signatures.xml and checks its Manifest digest, its signature value and its certificate's
// dates. Answers the listed files, or the Verdict that already decides (never Valid).
std::variant<PackageSignature, Verdict> checkSignaturesXml(std::string_view xml, Time now,
                                                           const Trust& trust = {});

// Decodes a Reference URI's percent-escapes; nothing when one is broken or decodes to NUL.
std::optional<std::string> decodeUri(std::string_view uri);
// Percent-encodes everything but unreserved characters and '/'.
std::string encodeUri(std::string_view path);

} // namespace Signature
