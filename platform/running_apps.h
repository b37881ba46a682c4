#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// The running applications, each as its bundle identifier or nothing, in the platform's order.
class RunningApplications
{
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<std::optional<std::string>> bundleIdentifiers() const = 0;
};

// A fixed list, for tests and demonstrations.
class FixedRunningApplications final : public RunningApplications
{
public:
    explicit FixedRunningApplications(std::vector<std::optional<std::string>> ids) : m_ids(std::move(ids)) {}
    std::vector<std::optional<std::string>> bundleIdentifiers() const override { return m_ids; }

private:
    std::vector<std::optional<std::string>> m_ids;
};

// The platform's own list (the shared workspace on macOS; on Linux the application ids it can
// honestly find, possibly none).
std::shared_ptr<const RunningApplications> defaultRunningApplications();

} // namespace Platform
