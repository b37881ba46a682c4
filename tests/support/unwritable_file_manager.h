#pragma once

#include "platform/file_manager.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace PlimTest {

// Asks the real file system everything but writability, which it always denies: the survey then
// plans installs that need an administrator, also for a suite run as root.
class UnwritableFileManager final : public Platform::FileManager
{
public:
    bool fileExistsAtPath(const std::filesystem::path& path) const override
    {
        return m_real->fileExistsAtPath(path);
    }
    bool fileExistsAtPath(const std::filesystem::path& path, bool& isDirectory) const override
    {
        return m_real->fileExistsAtPath(path, isDirectory);
    }
    std::optional<FileType> fileType(const std::filesystem::path& path) const override
    {
        return m_real->fileType(path);
    }
    std::optional<std::string>
    destinationOfSymbolicLinkAtPath(const std::filesystem::path& path) const override
    {
        return m_real->destinationOfSymbolicLinkAtPath(path);
    }
    bool isWritableFileAtPath(const std::filesystem::path&) const override { return false; }
    std::optional<std::string> contentsAtPath(const std::filesystem::path& path) const override
    {
        return m_real->contentsAtPath(path);
    }

private:
    std::shared_ptr<const Platform::FileManager> m_real = Platform::defaultFileManager();
};

} // namespace PlimTest
