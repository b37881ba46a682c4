#include "rules/presentation.h"

#include "rules/identity.h"
#include "rules/overloaded.h"

namespace PlimPanel {

const std::string_view downloadHost = PLIM_DOWNLOAD_HOST;

std::string listed(std::span<const std::string_view> names, std::string_view conjunction)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i + 1 == names.size() && i > 0) {
            text += ' ';
            text += conjunction;
            text += ' ';
        } else if (i > 0) {
            text += ", ";
        }
        text += names[i];
    }
    return text;
}

const std::string appList = listed(apps, "and");
const std::string appChoice = listed(apps, "or");
const std::string openHint = "Restart " + appChoice + ", then choose " + std::string(menuPath) + ".";

namespace {

std::string join(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (const std::string_view piece : pieces) {
        text += piece;
    }
    return text;
}

// The link's place as a plain path, without the trailing slash a folder path may carry.
std::string plainPath(const std::filesystem::path& place)
{
    std::string text = place.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string_view administratorNote(const Target& target)
{
    return target.needsAdministrator ? administratorSentence : std::string_view();
}

} // namespace

Presentation presentation(const Plan& plan, std::string_view bundled)
{
    return std::visit(
        Overloaded{
            [](const Plan::DeveloperCopy& copy) {
                return Presentation{join({"A developer copy is linked at ", plainPath(copy.place),
                                          ". Plim Panel Installer won\u2019t change it."}),
                                    std::nullopt};
            },
            [](const Plan::NotOurs&) {
                return Presentation{std::string(notOursSentence), std::nullopt};
            },
            [&](const Plan::Install& install) {
                return Presentation{join({"Adds the Plim panel (version ", bundled, ") to ", appList, ".",
                                          administratorNote(install.target)}),
                                    "Install Plim panel"};
            },
            [&](const Plan::Update& update) {
                const bool valid = update.installed && Version::parse(*update.installed);
                const std::string_view shown =
                    valid ? std::string_view(*update.installed) : "unknown version";
                return Presentation{join({"Installed: ", shown, " \u00b7 Included: ", bundled, ".",
                                          administratorNote(update.target)}),
                                    "Update Plim panel"};
            },
            [](const Plan::Current& current) {
                return Presentation{join({"Installed: ", current.version, " \u00b7 Up to date. In ",
                                          appChoice, ", choose ", menuPath, "."}),
                                    std::nullopt};
            },
            [&](const Plan::Newer& newer) {
                return Presentation{
                    join({"Installed: ", newer.installed, ", newer than the copy in this installer (",
                          bundled, "). Nothing to do."}),
                    std::nullopt};
            },
            [](const Plan::BundleMissing&) {
                return Presentation{join({"This copy of Plim Panel Installer doesn\u2019t include the panel. "
                                          "Download it again from ",
                                          downloadHost, "."}),
                                    std::nullopt};
            },
        },
        plan.value);
}

std::string status(const Plan& plan)
{
    return std::visit(Overloaded{
                          [](const Plan::DeveloperCopy&) { return "Developer copy"; },
                          [](const Plan::NotOurs&) { return "Folder in use"; },
                          [](const Plan::Install&) { return "Not installed"; },
                          [](const Plan::Update&) { return "Update available"; },
                          [](const Plan::Current&) { return "Up to date"; },
                          [](const Plan::Newer&) { return "Newer version installed"; },
                          [](const Plan::BundleMissing&) { return "Panel missing from this installer"; },
                      },
                      plan.value);
}

} // namespace PlimPanel
