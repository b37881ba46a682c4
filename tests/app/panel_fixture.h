#pragma once

#include "installer/plim_panel_installer.h"
#include "model/plim_panel_model.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/queues.h"
#include "platform/running_apps.h"
#include "tests/support/unwritable_file_manager.h"
#include "tools/window_states.h"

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
    FixedRunner(std::int32_t status, std::string errorText)
        : m_result(Platform::ChildResult::exited(status, std::move(errorText)))
    {
    }
    Platform::ChildResult run(const fs::path&, const std::vector<std::string>&) const override
    {
        return m_result;
    }

private:
    Platform::ChildResult m_result;
};

// Holds the temporary folder a PanelMachine is staged in, made before the machine and removed
// with it.
struct TemporaryRoot
{
    std::unique_ptr<QTemporaryDir> folder = std::make_unique<QTemporaryDir>();
    fs::path root() const { return folder->path().toStdString(); }
};

// A temporary machine: a home folder, a system extensions folder and a resource folder carrying
// the build's own panel archive and version file, all removed with it.
class PanelMachine : public TemporaryRoot, public WindowStates::Machine
{
public:
    PanelMachine() : WindowStates::Machine(root(), PLIM_RESOURCES_DIR) {}

    // A model over this machine whose queues the test drains, its carried archive verified.
    std::shared_ptr<PlimPanelModel> model(std::optional<PlimPanelInstaller> with = std::nullopt)
    {
        auto model = PlimPanelModel::create(
            with.value_or(installer()), queues,
            std::make_shared<Platform::FixedRunningApplications>(std::vector<std::optional<std::string>>{}));
        queues->drainBackground();
        queues->drainMain();
        return model;
    }

    // Runs the install's background work, then its return to the main queue.
    void finishInstall()
    {
        queues->drainBackground();
        queues->drainMain();
    }

    std::shared_ptr<Platform::ManualQueues> queues = std::make_shared<Platform::ManualQueues>();
};

template <class Widget = QLabel> Widget* child(const QWidget& parent, const char* name)
{
    auto* widget = parent.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_TRUE(widget) << "no " << name;
    return widget;
}
