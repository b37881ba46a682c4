#include "platform/running_apps.h"
#include "platform/running_apps_linux.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Platform::Linux::applicationIdOfUnit;
using Platform::Linux::runningApplicationIds;

TEST(RunningAppsLinux, ReadsTheApplicationIdOutOfAppUnits)
{
    const struct
    {
        const char* unit;
        std::optional<std::string> id;
    } cases[] = {
        {"app-org.gnome.Terminal-1234.scope", "org.gnome.Terminal"},
        {"app-gnome-org.gnome.Nautilus-5678.scope", "org.gnome.Nautilus"},
        {"app-flatpak-org.gimp.GIMP-99.scope", "org.gimp.GIMP"},
        {"app-org.kde.konsole@4f2a.service", "org.kde.konsole"},
        {"app-org.kde.dolphin.service", "org.kde.dolphin"},
        {"app-gnome-com.example.my\\x2dapp-42.scope", "com.example.my-app"},
        {"app-org.gnome.Terminal.slice", std::nullopt},
        {"app.slice", std::nullopt},
        {"app-.scope", std::nullopt},
        {"session-3.scope", std::nullopt},
        {"user@1000.service", std::nullopt},
        {"snap.firefox.firefox-1d2c.scope", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(applicationIdOfUnit(c.unit), c.id) << c.unit;
    }
}

TEST(RunningAppsLinux, ListsEachApplicationOnceInProcessOrder)
{
    const PlimTest::TempDir dir;
    const fs::path proc = dir.path();
    const auto process = [&proc](const std::string& pid, const std::string& cgroup) {
        fs::create_directories(proc / pid);
        std::ofstream(proc / pid / "cgroup") << cgroup;
    };
    const std::string user = "0::/user.slice/user-1000.slice/user@1000.service/app.slice/";
    process("20", user + "app-org.gnome.Terminal-77.scope\n");
    process("3", user + "app-gnome-org.gnome.Nautilus-5.scope\n");
    process("21", user + "app-org.gnome.Terminal-77.scope\n"); // same window, same application
    process("40", user + "app-org.gnome.Terminal-90.scope\n"); // a second instance
    process("41", "0::/system.slice/cron.service\n");          // not an application
    process("42", "12:pids:/\n1:name=systemd:/user.slice/app-org.example.Old-1.scope\n"); // cgroup v1
    process("43", "");
    fs::create_directories(proc / "7"); // ended before its cgroup could be read
    fs::create_directories(proc / "self");

    EXPECT_EQ(runningApplicationIds(proc),
              (std::vector<std::string>{"org.gnome.Nautilus", "org.gnome.Terminal", "org.gnome.Terminal",
                                        "org.example.Old"}));

    if (getuid() == 0 && chown((proc / "3").c_str(), 65534, 65534) == 0) {
        EXPECT_EQ(runningApplicationIds(proc),
                  (std::vector<std::string>{"org.gnome.Terminal", "org.gnome.Terminal", "org.example.Old"}))
            << "another user's applications are not this user's to restart";
    }
    EXPECT_TRUE(runningApplicationIds(proc / "missing").empty());
}

TEST(RunningAppsLinux, DefaultListAnswersOnThisMachine)
{
    // Whatever runs here, every entry is an application id.
    for (const std::optional<std::string>& id : Platform::defaultRunningApplications()->bundleIdentifiers()) {
        ASSERT_TRUE(id.has_value());
        EXPECT_FALSE(id->empty());
    }
}
