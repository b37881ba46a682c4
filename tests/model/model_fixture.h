#pragma once

#include "installer/plim_panel_installer.h"
#include "model/plim_panel_model.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "rules/plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Asks the real file system everything but writability, which it always denies: the survey then
// plans installs that need an administrator, also for a suite run as root.
class UnwritableFileManager final : public Platform::FileManager
{
public:
    bool fileExistsAtPath(const fs::path& path) const override { return m_real->fileExistsAtPath(path); }
    bool fileExistsAtPath(const fs::path& path, bool& isDirectory) const override
    {
        return m_real->fileExistsAtPath(path, isDirectory);
    }
    std::optional<FileType> fileType(const fs::path& path) const override { return m_real->fileType(path); }
    std::optional<std::string> destinationOfSymbolicLinkAtPath(const fs::path& path) const override
    {
        return m_real->destinationOfSymbolicLinkAtPath(path);
    }
    bool isWritableFileAtPath(const fs::path&) const override { return false; }
    std::optional<std::string> contentsAtPath(const fs::path& path) const override
    {
        return m_real->contentsAtPath(path);
    }

private:
    std::shared_ptr<const Platform::FileManager> m_real = Platform::defaultFileManager();
};

// A child process that cannot be started.
class UnstartableRunner final : public Platform::ProcessRunner
{
public:
    Platform::ProcessResult run(const fs::path& executable, const std::vector<std::string>&) const override
    {
        throw std::system_error(ENOENT, std::system_category(), executable.string());
    }
};

// The administrator prompt refused: polkit's dismissal status, with the AppleScript runner's
// cancellation number ending the error text, so either elevated route reads it as a cancellation.
class RefusedPromptRunner final : public Platform::ProcessRunner
{
public:
    Platform::ProcessResult run(const fs::path&, const std::vector<std::string>&) const override
    {
        return {126, "execution error: User canceled. (-128)\n"};
    }
};

// A temporary machine: a home folder, a system extensions folder and a resource folder carrying a
// real panel archive, all removed with it.
class Machine
{
public:
    static constexpr const char* carried = "1.4.0";

    Machine()
    {
        std::string pattern = (fs::temp_directory_path() / "plim-model-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::system_category(), "mkdtemp");
        }
        root = pattern;
        home = root / "home";
        systemExtensions = root / "system" / "extensions";
        resources = root / "resources";
        fs::create_directories(home);
        fs::create_directories(systemExtensions);
        fs::create_directories(resources);
        carryPanel(carried);
    }

    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    ~Machine()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path userExtensions() const { return home / "Library/Application Support/Adobe/CEP/extensions"; }
    fs::path userPlace() const { return userExtensions() / "co.plim.panel"; }

    static void write(const fs::path& file, const std::string& text)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    static std::string manifest(const std::string& version)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<ExtensionManifest Version=\"7.0\" ExtensionBundleId=\"co.plim.panel\" "
               "ExtensionBundleVersion=\"" +
               version + "\" ExtensionBundleName=\"Plim\">\n</ExtensionManifest>\n";
    }

    // Puts a signed-looking panel whose manifest declares `archiveVersion` into the resources as
    // PlimPanel.zxp, and the carried version into PlimPanel.version.
    void carryPanel(const std::string& archiveVersion, const std::string& versionFile = carried)
    {
        const fs::path source = root / "panel-source";
        fs::remove_all(source);
        write(source / "CSXS/manifest.xml", manifest(archiveVersion));
        write(source / "META-INF/signatures.xml", "<signatures/>\n");
        write(source / "index.html", "<!doctype html><title>Plim</title>\n");
        const fs::path archive = resources / "PlimPanel.zxp";
        fs::remove(archive);
        const std::string command =
            "cd '" + source.string() + "' && /usr/bin/zip -qr '" + archive.string() + "' .";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("could not pack the panel: " + command);
        }
        write(resources / "PlimPanel.version", versionFile + "\n");
    }

    // A panel folder already in the user's extensions folder.
    void installedInUserFolder(const std::string& version)
    {
        write(userPlace() / "CSXS/manifest.xml", manifest(version));
    }

    // The version the user's installed copy declares, or nothing when there is none.
    std::optional<std::string> userInstalledManifest() const
    {
        std::ifstream in(userPlace() / "CSXS/manifest.xml", std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    PlimPanelInstaller installer() const
    {
        PlimPanelInstaller result{.home = home, .systemExtensions = systemExtensions, .resources = resources};
        if (fileManager) {
            result.fileManager = fileManager;
        }
        if (processRunner) {
            result.processRunner = processRunner;
        }
        return result;
    }

    std::shared_ptr<PlimPanelModel> makeModel()
    {
        return PlimPanelModel::create(installer(), queues, running);
    }

    PlimPanel::Target userTarget(bool needsAdministrator = false) const
    {
        return {.extensions = installer().userExtensions(), .needsAdministrator = needsAdministrator};
    }

    fs::path root, home, systemExtensions, resources;
    std::shared_ptr<const Platform::FileManager> fileManager;
    std::shared_ptr<const Platform::ProcessRunner> processRunner;
    std::shared_ptr<Platform::ManualQueues> queues = std::make_shared<Platform::ManualQueues>();
    std::shared_ptr<const Platform::RunningApplications> running =
        std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{});
};

class ModelTest : public ::testing::Test
{
protected:
    Machine machine;
};
