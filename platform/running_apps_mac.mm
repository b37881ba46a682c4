#include "platform/running_apps.h"

#import <AppKit/AppKit.h>

namespace Platform {

namespace {

// The shared workspace's running applications, asked afresh on every call.
class WorkspaceRunningApplications final : public RunningApplications
{
public:
    std::vector<std::optional<std::string>> bundleIdentifiers() const override
    {
        std::vector<std::optional<std::string>> result;
        @autoreleasepool {
            for (NSRunningApplication* application in NSWorkspace.sharedWorkspace.runningApplications) {
                const char* identifier = application.bundleIdentifier.UTF8String;
                if (identifier != nullptr) {
                    result.emplace_back(std::string(identifier));
                } else {
                    result.emplace_back(std::nullopt);
                }
            }
        }
        return result;
    }
};

} // namespace

std::shared_ptr<const RunningApplications> defaultRunningApplications()
{
    return std::make_shared<const WorkspaceRunningApplications>();
}

} // namespace Platform
