#pragma once

#include "installer/plim_panel_installer.h"
#include "model/plim_panel_model.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "tests/support/unwritable_file_manager.h"

#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// A child process that ends at once with a fixed status and error text.
class FixedRunner final : public Platform::ProcessRunner
{
public:
    FixedRunner(std::int32_t status, std::string errorText) : m_result{status, std::move(errorText)} {}
    Platform::ProcessResult run(const fs::path&, const std::vector<std::string>&) const override
    {
        return m_result;
    }

private:
    Platform::ProcessResult m_result;
};

// A temporary machine: a home folder, a system extensions folder and a resource folder carrying
// the build's own panel archive and version file, all removed with it.
class PanelMachine
{
public:
    PanelMachine()
        : m_root(std::make_unique<QTemporaryDir>()), home(root() / "Users/alex"),
          system(root() / "Library/Application Support/Adobe/CEP/extensions"), resources(root() / "Resources")
    {
        fs::create_directories(home);
        fs::create_directories(system);
        fs::create_directories(resources);
        const fs::path built = PLIM_RESOURCES_DIR;
        fs::copy_file(built / "PlimPanel.zxp", resources / "PlimPanel.zxp");
        fs::copy_file(built / "PlimPanel.version", resources / "PlimPanel.version");
    }

    fs::path root() const { return m_root->path().toStdString(); }
    fs::path userExtensions() const { return home / "Library/Application Support/Adobe/CEP/extensions"; }

    std::string carried() const
    {
        std::ifstream in(resources / "PlimPanel.version");
        std::string version;
        in >> version;
        return version;
    }

    static void writeFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A panel folder (or another extension's, by `id`) at the panel's place in `extensions`.
    static void placePanel(const fs::path& extensions, const std::string& version,
                           const std::string& id = "co.plim.panel")
    {
        writeFile(extensions / "co.plim.panel/CSXS/manifest.xml",
                  "<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"" + id +
                      "\" ExtensionBundleVersion=\"" + version + "\"/>\n");
    }

    PlimPanelInstaller installer() const
    {
        return {.home = home, .systemExtensions = system, .resources = resources};
    }

    // A model over this machine whose queues the test drains.
    std::shared_ptr<PlimPanelModel> model(std::optional<PlimPanelInstaller> with = std::nullopt)
    {
        return PlimPanelModel::create(
            with.value_or(installer()), queues,
            std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{}));
    }

    // Runs the install's background work, then its return to the main queue.
    void finishInstall()
    {
        queues->drainBackground();
        queues->drainMain();
    }

    std::shared_ptr<Platform::ManualQueues> queues = std::make_shared<Platform::ManualQueues>();

private:
    std::unique_ptr<QTemporaryDir> m_root;

public:
    fs::path home;
    fs::path system;
    fs::path resources;
};

template <class Widget = QLabel> Widget* child(const QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << "no " << name;
    return widget;
}
