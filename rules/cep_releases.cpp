#include "rules/cep_releases.h"

#include "rules/identity.h"

#include <array>

namespace PlimPanel {

namespace {

// The cookbooks in Adobe's CEP-Resources repository on GitHub, section "Applications Integrated
// with CEP". Each cookbook repeats the older columns; a row cites the first that published it.
constexpr std::string_view cep9 =
    "https://github.com/Adobe-CEP/CEP-Resources/blob/master/CEP_9.x/Documentation/"
    "CEP%209.0%20HTML%20Extension%20Cookbook.md#applications-integrated-with-cep";
constexpr std::string_view cep10 =
    "https://github.com/Adobe-CEP/CEP-Resources/blob/master/CEP_10.x/Documentation/"
    "CEP%2010.0%20HTML%20Extension%20Cookbook.md#applications-integrated-with-cep";
constexpr std::string_view cep11 =
    "https://github.com/Adobe-CEP/CEP-Resources/blob/master/CEP_11.x/Documentation/"
    "CEP%2011.1%20HTML%20Extension%20Cookbook.md#applications-integrated-with-cep";
constexpr std::string_view cep12 =
    "https://github.com/Adobe-CEP/CEP-Resources/blob/master/CEP_12.x/Documentation/"
    "CEP%2012%20HTML%20Extension%20Cookbook.md#applications-integrated-with-cep";

// Releases before CEP 6 are left out: the cookbooks give no CEP version for some of them (Premiere
// Pro 8 and 9, After Effects 12 to 13.5), so a release older than a host's first row is unknown.
// The CEP 9 cookbook gives Premiere Pro CC 2019 as "23", a slip the CEP 10 to 12 cookbooks
// correct to 13.
constexpr std::array rows = {
    CepRelease{Host::premierePro, "10.3", 6, cep9},     CepRelease{Host::premierePro, "12", 8, cep9},
    CepRelease{Host::premierePro, "13", 9, cep12},      CepRelease{Host::premierePro, "14.4", 10, cep10},
    CepRelease{Host::premierePro, "15.4", 11, cep11},   CepRelease{Host::premierePro, "25.0", 12, cep12},

    CepRelease{Host::afterEffects, "13.8.1", 6, cep9},  CepRelease{Host::afterEffects, "15", 8, cep9},
    CepRelease{Host::afterEffects, "16", 9, cep9},      CepRelease{Host::afterEffects, "17.1.4", 10, cep10},
    CepRelease{Host::afterEffects, "18.4", 11, cep11},  CepRelease{Host::afterEffects, "25.0", 12, cep12},

    CepRelease{Host::illustrator, "19", 6, cep9},       CepRelease{Host::illustrator, "20", 7, cep9},
    CepRelease{Host::illustrator, "22", 8, cep9},       CepRelease{Host::illustrator, "23", 9, cep9},
    CepRelease{Host::illustrator, "25.0", 10, cep10},   CepRelease{Host::illustrator, "25.3", 11, cep11},
    CepRelease{Host::illustrator, "29.5.1", 12, cep12},

    CepRelease{Host::photoshop, "16", 6, cep9},         CepRelease{Host::photoshop, "17.0.2", 7, cep9},
    CepRelease{Host::photoshop, "19", 8, cep9},         CepRelease{Host::photoshop, "20", 9, cep9},
    CepRelease{Host::photoshop, "22.0", 10, cep10},     CepRelease{Host::photoshop, "23.0", 11, cep11},
    CepRelease{Host::photoshop, "25.12", 12, cep12},
};

} // namespace

std::span<const CepRelease> cepReleases()
{
    return rows;
}

std::optional<int> cepOf(Host host, std::string_view version)
{
    const auto release = Version::parse(version);
    if (!release) {
        return std::nullopt;
    }
    std::optional<int> cep;
    for (const CepRelease& row : rows) {
        if (row.host == host && *Version::parse(row.from) <= *release) {
            cep = row.cep;
        }
    }
    return cep;
}

} // namespace PlimPanel
