#include "tools/window_states.h"

#include "installer/signature_verifier.h"
#include "platform/file_manager.h"
#include "platform/process.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace WindowStates {
namespace {

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The real calls, except that nothing may be written: the survey then plans an install that
// needs an administrator, also for a program run as root.
class UnwritableCalls final : public Platform::SystemCalls
{
public:
    int access(const char*, int) const override
    {
        errno = EACCES;
        return -1;
    }
};

// An Adobe application installed as Adobe installs it, its Info.plist as Apple writes one.
void placeApplication(const fs::path& applications, const std::string& release, const std::string& id,
                      const std::string& version)
{
    writeFile(applications / release / (release + ".app") / "Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>CFBundleIdentifier</key>\n\t<string>" +
                  id + "</string>\n\t<key>CFBundleShortVersionString</key>\n\t<string>" + version +
                  "</string>\n</dict>\n</plist>\n");
}

// Premiere Pro 2020, older than the carried panel's range starts, beside two that show it.
void placeApplicationsOneTooOld(const Machine& m)
{
    placeApplication(m.applications, "Adobe Premiere Pro 2020", "com.adobe.PremierePro.14", "14.0");
    placeApplication(m.applications, "Adobe After Effects 2025", "com.adobe.AfterEffects", "25.1");
    placeApplication(m.applications, "Adobe Photoshop 2026", "com.adobe.Photoshop", "27.0");
}

const State states[] = {
    {"install", "Install", [](Machine& m) { return m.installer(); }},
    {"install-administrator", "Install, administrator",
     [](Machine& m) {
         PlimPanelInstaller installer = m.installer();
         installer.fileManager =
             std::make_shared<const Platform::FileManager>(std::make_shared<const UnwritableCalls>());
         return installer;
     }},
    {"update", "Update",
     [](Machine& m) {
         Machine::placePanel(m.userExtensions(), "1.0.0");
         return m.installer();
     }},
    {"current", "Up to date",
     [](Machine& m) {
         m.placeCarriedPanel(m.userExtensions());
         return m.installer();
     }},
    {"newer", "Newer installed",
     [](Machine& m) {
         Machine::placePanel(m.userExtensions(), "9.0");
         return m.installer();
     }},
    {"developer-copy", "Developer copy",
     [](Machine& m) {
         fs::create_directories(m.home / "src/plim-panel");
         fs::create_directories(m.userExtensions());
         fs::create_directory_symlink(m.home / "src/plim-panel", m.userExtensions() / "co.plim.panel");
         return m.installer();
     }},
    {"folder-in-use", "Folder in use",
     [](Machine& m) {
         Machine::placePanel(m.userExtensions(), "2.0", "com.example.other");
         return m.installer();
     }},
    {"panel-missing", "Panel missing",
     [](Machine& m) {
         fs::remove(m.resources / "PlimPanel.zxp");
         return m.installer();
     }},
    {"busy", "Installing", [](Machine& m) { return m.installer(); }, State::Then::press},
    {"success", "Installed",
     [](Machine& m) {
         Machine::placePanel(m.userExtensions(), "1.0.0");
         return m.installer();
     },
     State::Then::install},
    {"application-too-old", "An application too old",
     [](Machine& m) {
         placeApplicationsOneTooOld(m);
         return m.installer();
     }},
    {"application-too-old-installed", "Installed, an application too old",
     [](Machine& m) {
         placeApplicationsOneTooOld(m);
         return m.installer();
     },
     State::Then::install},
    {"failure", "Install failed",
     [](Machine& m) {
         // A version file that disagrees with the archive: the install refuses the unpacked copy.
         writeFile(m.resources / "PlimPanel.version", "1.0.1\n");
         return m.installer();
     },
     State::Then::install},
};

} // namespace

Machine::Machine(const fs::path& root, const fs::path& carried)
    : home(root / "Users/alex"), system(root / "Library/Application Support/Adobe/CEP/extensions"),
      resources(root / "Resources"), applications(root / "Applications"), logsBase(root)
{
    fs::create_directories(home);
    fs::create_directories(system);
    fs::create_directories(resources);
    fs::copy_file(carried / "PlimPanel.zxp", resources / "PlimPanel.zxp");
    fs::copy_file(carried / "PlimPanel.version", resources / "PlimPanel.version");
}

fs::path Machine::userExtensions() const
{
    return home / "Library/Application Support/Adobe/CEP/extensions";
}

std::string Machine::carried() const
{
    return installer().bundledVersion().value_or("");
}

PlimPanelInstaller Machine::installer() const
{
    // A person at the window, who is asked through the prompt even where the states are staged by root.
    return {.home = home,
            .systemExtensions = system,
            .systemApplications = applications,
            .resources = resources,
            .elevatedRoute = Installer::promptRoute(),
            .verifier = Installer::signatureVerifier(),
            .systemLogsBase = logsBase};
}

void Machine::placeCarriedPanel(const fs::path& extensions) const
{
    fs::create_directories(extensions);
    const auto unzipped = Platform::defaultProcessRunner()->run(
        "/usr/bin/unzip",
        {"-q", (resources / "PlimPanel.zxp").string(), "-d", (extensions / "co.plim.panel").string()});
    if (unzipped.status != 0) {
        throw std::runtime_error("cannot unpack the carried panel: " + unzipped.errorText);
    }
}

void Machine::placePanel(const fs::path& extensions, const std::string& version, const std::string& id)
{
    writeFile(extensions / "co.plim.panel/CSXS/manifest.xml",
              "<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"" + id +
                  "\" ExtensionBundleVersion=\"" + version + "\"/>\n");
}

std::span<const State> all()
{
    return states;
}

const State& named(std::string_view name)
{
    for (const State& state : states) {
        if (name == state.name) {
            return state;
        }
    }
    throw std::out_of_range("no window state named " + std::string(name));
}

} // namespace WindowStates
