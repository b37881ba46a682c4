#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What else decides whether Adobe's applications show the panel, read from the machine: other
// copies of the panel under other folder names, and the applications' own CEP logs.
namespace Installer {

// A folder in an extensions folder, not named after the panel, whose manifest names the panel's
// bundle identifier: CEP loads it by the same rules as ours.
struct OtherCopy
{
    std::filesystem::path place;
    std::optional<std::string> version;
    bool linked = false;

    bool operator==(const OtherCopy&) const = default;
};

// The first level of `extensions`, the panel's own folder left out, manifests read as the survey
// reads them (no larger than its limit). A linked folder is read through only when `followLinks`.
std::vector<OtherCopy> otherCopies(const std::filesystem::path& extensions, bool followLinks);

// The lines of one application's CEP log that name the panel's bundle identifier.
struct LogLines
{
    std::filesystem::path log;
    std::vector<std::string> lines;

    bool operator==(const LogLines&) const = default;
};

// How much of each log's end is read, and how many of its lines are kept.
inline constexpr std::size_t logTailLimit = 256 * 1024;
inline constexpr std::size_t logLinesKept = 5;

// The CEP logs in `logs` (~/Library/Logs/CSXS: CEP<N>-<HOSTID>.log), each read from its end, no
// link followed; only logs with a line naming the panel are listed, by name.
std::vector<LogLines> cepLogLines(const std::filesystem::path& logs);

} // namespace Installer
