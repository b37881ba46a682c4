#include "platform/running_apps_linux.h"
#include "platform/running_apps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

namespace Platform::Linux {

namespace {

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hexDigit(char c)
{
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
}

// Undoes systemd's unit-name escaping ("\x2d" for a dash in the id).
std::string unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hexDigit(text[i + 2]) >= 0 &&
            hexDigit(text[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The application unit a process's cgroup text names: the innermost one on any of its lines.
std::optional<std::string> applicationUnit(const std::string& cgroup)
{
    std::optional<std::string> unit;
    std::istringstream lines(cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy-id:controllers:path"
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        std::string_view path = std::string_view(line).substr(second + 1);
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view component = path.substr(0, slash);
            if (applicationIdOfUnit(component)) {
                unit = std::string(component);
            }
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
    }
    return unit;
}

std::optional<std::string> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return in.bad() ? std::nullopt : std::optional<std::string>(text.str());
}

} // namespace

std::optional<std::string> applicationIdOfUnit(std::string_view unit)
{
    constexpr std::string_view prefix = "app-";
    if (unit.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    std::string_view stem;
    if (endsWith(unit, ".scope")) {
        // app[-<launcher>]-<id>-<random>.scope
        stem = unit.substr(prefix.size(), unit.size() - prefix.size() - std::string_view(".scope").size());
        const std::size_t random = stem.rfind('-');
        if (random == std::string_view::npos) {
            return std::nullopt;
        }
        stem = stem.substr(0, random);
    } else if (endsWith(unit, ".service")) {
        // app[-<launcher>]-<id>[@<random>].service
        stem = unit.substr(prefix.size(), unit.size() - prefix.size() - std::string_view(".service").size());
        stem = stem.substr(0, stem.find('@'));
    } else {
        return std::nullopt;
    }
    // Dashes inside the id are escaped, so a literal one ends the launcher's name.
    if (const std::size_t launcher = stem.find('-'); launcher != std::string_view::npos) {
        stem = stem.substr(launcher + 1);
    }
    std::string id = unescape(stem);
    if (id.empty()) {
        return std::nullopt;
    }
    return id;
}

std::vector<std::string> runningApplicationIds(const std::filesystem::path& proc)
{
    std::vector<long> pids;
    std::error_code error;
    for (std::filesystem::directory_iterator it(proc, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() &&
            std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            name.size() < 10) {
            pids.push_back(std::stol(name));
        }
    }
    std::sort(pids.begin(), pids.end());

    std::vector<std::string> ids;
    std::set<std::string> seen;
    const uid_t user = getuid();
    for (const long pid : pids) {
        const std::filesystem::path process = proc / std::to_string(pid);
        struct stat info
        {
        };
        // A process may end at any moment; whatever cannot be read is skipped.
        if (stat(process.c_str(), &info) != 0 || info.st_uid != user) {
            continue;
        }
        const std::optional<std::string> cgroup = readFile(process / "cgroup");
        if (!cgroup) {
            continue;
        }
        const std::optional<std::string> unit = applicationUnit(*cgroup);
        if (unit && seen.insert(*unit).second) {
            ids.push_back(*applicationIdOfUnit(*unit));
        }
    }
    return ids;
}

} // namespace Platform::Linux

namespace Platform {

namespace {

class ProcRunningApplications final : public RunningApplications
{
public:
    std::vector<std::optional<std::string>> bundleIdentifiers() const override
    {
        std::vector<std::optional<std::string>> result;
        for (std::string& id : Linux::runningApplicationIds("/proc")) {
            result.emplace_back(std::move(id));
        }
        return result;
    }
};

} // namespace

std::shared_ptr<const RunningApplications> defaultRunningApplications()
{
    return std::make_shared<const ProcRunningApplications>();
}

} // namespace Platform
