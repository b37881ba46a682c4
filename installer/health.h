#pragma once

#include "rules/plan.h"
#include "signature/signature.h"

#include <filesystem>
#include <optional>
#include <string>

struct PlimPanelInstaller;

// The health of the installed copies: whether each copy of ours still matches its signature, as
// Adobe's applications check it each time they load the panel. Only the manifests are read by
// the survey; this reads every file, so it runs in the background.
namespace Installer {

// One installed copy checked.
struct CopyHealth
{
    std::filesystem::path place; // the copy's folder
    PlimPanel::Entry entry;      // what the survey found there when it was checked
    Signature::Verdict verdict;

    bool operator==(const CopyHealth&) const = default;
};

// The copies of ours in the user's and the system's folder; absent where there is none, and
// for a developer's link, which is never judged.
struct Health
{
    std::optional<CopyHealth> user;
    std::optional<CopyHealth> system;

    bool operator==(const Health&) const = default;
};

// Checks each copy of ours with the installer's verifier. Never throws.
Health checkHealth(const PlimPanelInstaller& installer);

// The file a verdict names, for the ones that name one.
std::optional<std::string> namedFile(const Signature::Verdict& verdict);

// Whether the verdict is about Finder's own .DS_Store, which Finder writes into every folder a
// user opens in it; the signature does not list it, and Adobe's check takes every unlisted file
// as a change.
bool isFinderFile(const Signature::Verdict& verdict);

} // namespace Installer
