#pragma once

#include "installer/plim_panel_installer.h"
#include "installer/signature_verifier.h"
#include "model/plim_panel_model.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "rules/plan.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unwritable_file_manager.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// A child process that cannot be started.
class UnstartableRunner final : public Platform::ProcessRunner
{
public:
    Platform::ChildResult run(const fs::path& executable, const std::vector<std::string>&) const override
    {
        throw std::system_error(ENOENT, std::system_category(), executable.string());
    }
};

// The administrator prompt refused: polkit's dismissal status, with the AppleScript runner's
// cancellation number ending the error text, so either elevated route reads it as a cancellation.
class RefusedPromptRunner final : public Platform::ProcessRunner
{
public:
    Platform::ChildResult run(const fs::path&, const std::vector<std::string>&) const override
    {
        return Platform::ChildResult::exited(126, "execution error: User canceled. (-128)\n");
    }
};

// A temporary machine: a home folder, a system extensions folder and a resource folder carrying a
// real panel archive, signed, all removed with it.
class Machine
{
public:
    static constexpr const char* carried = "1.4.0";

    Machine()
        : root(dir.path()), home(root / "home"), systemExtensions(root / "system/extensions"),
          resources(root / "resources")
    {
        fs::create_directories(home);
        fs::create_directories(systemExtensions);
        carryPanel(carried);
    }

    fs::path userExtensions() const { return home / "Library/Application Support/Adobe/CEP/extensions"; }
    fs::path userPlace() const { return userExtensions() / "co.plim.panel"; }

    // Carries a panel archive whose manifest declares `archiveVersion`, and the version file.
    void carryPanel(const std::string& archiveVersion)
    {
        fs::remove(resources / "PlimPanel.zxp");
        PlimTest::writeSignedPanelArchive(resources / "PlimPanel.zxp", {.version = archiveVersion});
        PlimTest::writeFile(resources / "PlimPanel.version", std::string(carried) + "\n");
    }

    // An older or newer copy already in the user's extensions folder, signed, told apart as "old".
    void installedInUserFolder(const std::string& version)
    {
        PlimTest::writeSignedPanel(userPlace(), {.version = version, .marker = "old"});
    }

    PlimPanelInstaller installer() const
    {
        PlimPanelInstaller result{.home = home,
                                  .systemExtensions = systemExtensions,
                                  .resources = resources,
                                  .verifier = Installer::signatureVerifier()};
        result.systemLogsBase = root / "system";
        // A person at the window, asked through the prompt even when the tests run as root.
        result.elevatedRoute = Installer::promptRoute();
        result.lockWait = lockWait;

        if (fileManager) {
            result.fileManager = fileManager;
        }
        if (processRunner) {
            result.processRunner = processRunner;
        }
        if (verifier) {
            result.verifier = verifier;
        }
        return result;
    }

    // A model whose carried archive has been verified, as it is long before anyone presses.
    std::shared_ptr<PlimPanelModel> makeModel()
    {
        auto model = PlimPanelModel::create(installer(), queues, running);
        queues->drainBackground();
        queues->drainMain();
        return model;
    }

    PlimPanel::Target userTarget(bool needsAdministrator = false) const
    {
        return {.extensions = installer().userExtensions(), .needsAdministrator = needsAdministrator};
    }

private:
    PlimTest::TempDir dir;

public:
    const fs::path root, home, systemExtensions, resources;
    std::shared_ptr<const Platform::FileManager> fileManager;
    std::shared_ptr<const Platform::ProcessRunner> processRunner;
    std::shared_ptr<const Installer::Verifier> verifier;
    std::optional<std::chrono::milliseconds> lockWait;
    std::shared_ptr<Platform::ManualQueues> queues = std::make_shared<Platform::ManualQueues>();
    std::shared_ptr<const Platform::RunningApplications> running =
        std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{});
};

class ModelTest : public ::testing::Test
{
protected:
    Machine machine;
};
