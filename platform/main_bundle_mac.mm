#include "platform/main_bundle.h"

#include <CoreFoundation/CoreFoundation.h>
#include <climits>
#include <vector>

namespace Platform {
namespace {

// Releases a CoreFoundation object that this code created or copied.
template <class T> class Owned
{
public:
    explicit Owned(T object) : m_object(object) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (m_object != nullptr) {
            CFRelease(m_object);
        }
    }
    T get() const { return m_object; }

private:
    T m_object;
};

} // namespace

std::optional<std::filesystem::path> mainBundleResources()
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) {
        return std::nullopt;
    }
    const Owned<CFURLRef> relative(CFBundleCopyResourcesDirectoryURL(bundle));
    if (relative.get() == nullptr) {
        return std::nullopt;
    }
    const Owned<CFURLRef> url(CFURLCopyAbsoluteURL(relative.get()));
    UInt8 path[PATH_MAX];
    if (url.get() == nullptr || !CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path)) {
        return std::nullopt;
    }
    return std::filesystem::path(reinterpret_cast<const char*>(path));
}

std::optional<std::filesystem::path> mainBundleProgram(const std::string& name)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) {
        return std::nullopt;
    }
    const Owned<CFURLRef> url(CFBundleCopyExecutableURL(bundle));
    UInt8 path[PATH_MAX];
    if (url.get() == nullptr || !CFURLGetFileSystemRepresentation(url.get(), true, path, sizeof path)) {
        return std::nullopt;
    }
    return std::filesystem::path(reinterpret_cast<const char*>(path)).parent_path() / name;
}

std::optional<std::string> mainBundleShortVersion()
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (bundle == nullptr) {
        return std::nullopt;
    }
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleShortVersionString"));
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) {
        return std::nullopt;
    }
    const auto text = static_cast<CFStringRef>(value);
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<size_t>(size));
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

} // namespace Platform
