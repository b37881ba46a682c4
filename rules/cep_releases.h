#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace PlimPanel {

// The four host applications the panel is made for, as their CEP manifests name them.
enum class Host
{
    premierePro,
    afterEffects,
    illustrator,
    photoshop,
};

// The first release of an application that carries a CEP major version, as Adobe publishes it in
// the "Applications Integrated with CEP" table of each CEP HTML Extension Cookbook.
struct CepRelease
{
    Host host;
    std::string_view from; // the application's version, as `Version` reads it
    int cep;               // the CEP (CSXS) major version it carries
    std::string_view source;
};

// Every known row, oldest first for each host.
std::span<const CepRelease> cepReleases();

// The CEP major version a release carries: that of the last row at or before `version` (a newer
// release than any row carries at least the newest). Nothing when `version` is not a version or
// comes before every row of the host.
std::optional<int> cepOf(Host host, std::string_view version);

} // namespace PlimPanel
