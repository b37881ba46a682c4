#pragma once

#include "platform/main_bundle.h"
#include "platform/process.h"
#include "platform/user.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

// The `plim-panel` command line: the window's survey and install for people without a window
// (deployment scripts run as root, support staff in a terminal), plus removal and signature
// checks. One JSON object per invocation with --json; the exit codes are a stable contract.
namespace Cli {

using Json = nlohmann::ordered_json;

// The answers a deployment script must tell apart. Stable: never renumbered.
enum ExitCode : int
{
    done = 0,
    wouldChange = 1, // status --check only
    developerCopyLeft = 10,
    notOursLeft = 11,
    usage = 64,
    damagedArchive = 65,
    notFound = 66,
    unknownUser = 67,
    failed = 70,
    swapFailed = 73,
    needsAdministrator = 77,
};

// A signature check of an archive or an installed folder.
struct SignatureCheck
{
    bool valid = false;
    Json report; // the JSON "signature" object: at least "result" and "text"
};

// Checks the archive or folder at a path; nothing when this build cannot check signatures.
using Verifier = std::function<std::optional<SignatureCheck>(const std::filesystem::path&)>;

// The verifier of this build.
Verifier defaultVerifier();

// What the command line works on. The defaults are this machine; tests point it elsewhere.
struct Machine
{
    std::filesystem::path home = Platform::homeDirectory();
    std::filesystem::path systemExtensions = "/Library/Application Support/Adobe/CEP/extensions";
    std::optional<std::filesystem::path> resources = Platform::mainBundleResources();
    std::optional<std::string> installerVersion = Platform::mainBundleShortVersion();
    bool root = geteuid() == 0;
    std::function<std::optional<Platform::UserAccount>(const std::string&)> findUser = Platform::userNamed;
    Verifier verify = defaultVerifier();
    std::shared_ptr<const Platform::ProcessRunner> processRunner = Platform::defaultProcessRunner();
};

// Runs one invocation (arguments without the program's name) and gives its exit code. Results
// go to `out`, diagnostics and usage to `err`.
int run(const std::vector<std::string>& arguments, const Machine& machine, std::ostream& out,
        std::ostream& err);

} // namespace Cli
