#pragma once

#include "installer/survey.h"
#include "installer/verifier.h"
#include "signature/signature.h"

#include <memory>
#include <optional>
#include <string>

// The health of the installed copies: whether each copy of ours still matches its signature, as
// Adobe's applications check it each time they load the panel. Only the manifests are read by
// the survey; this reads every file, so the window runs it in the background.
namespace Installer {

// Checks each folder of ours the survey found, with `verifier`; a developer's link, another
// extension's folder or nothing is not judged, and nothing is known without a verifier. Pass the
// answer to withHealth (installer/survey.h). Never throws.
Health checkHealth(const std::shared_ptr<const Verifier>& verifier, const Survey& found);

// The file a verdict names, for the ones that name one.
std::optional<std::string> namedFile(const Signature::Verdict& verdict);

// Whether the verdict is about Finder's own .DS_Store, which Finder writes into every folder a
// user opens in it; the signature does not list it, and Adobe's check takes every unlisted file
// as a change.
bool isFinderFile(const Signature::Verdict& verdict);

} // namespace Installer
