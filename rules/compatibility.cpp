#include "rules/compatibility.h"

#include "rules/text.h"

// The amplification guard is declared only for builds of expat with DTD support, which every
// packaged expat has.
#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace PlimPanel {

namespace {

std::string_view withoutSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<VersionRange> VersionRange::parse(std::string_view text)
{
    text = withoutSpaces(text);
    if (text.empty()) {
        return std::nullopt;
    }
    const char open = text.front();
    if (open != '[' && open != '(') {
        const auto low = Version::parse(text);
        if (!low) {
            return std::nullopt;
        }
        return VersionRange{*low, true, std::nullopt, true};
    }
    const char close = text.back();
    if (text.size() < 2 || (close != ']' && close != ')')) {
        return std::nullopt;
    }
    const std::string_view inside = text.substr(1, text.size() - 2);
    const auto comma = inside.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const auto low = Version::parse(withoutSpaces(inside.substr(0, comma)));
    const auto high = Version::parse(withoutSpaces(inside.substr(comma + 1)));
    if (!low || !high || *high < *low) {
        return std::nullopt;
    }
    return VersionRange{*low, open == '[', *high, close == ']'};
}

bool VersionRange::admitsLow(const Version& version) const
{
    return lowIncluded ? version >= low : version > low;
}

bool VersionRange::admitsHigh(const Version& version) const
{
    if (!high) {
        return true;
    }
    return highIncluded ? version <= *high : version < *high;
}

namespace {

// Expat with namespace processing off, no external entity handler and the amplification guard on.
struct NeedsReader
{
    XML_Parser parser = nullptr;
    int depth = 0;
    bool rootSeen = false;
    PanelNeeds needs;
};

const char* attribute(const XML_Char** attributes, const char* name)
{
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(a[0], name) == 0) {
            return a[1];
        }
    }
    return nullptr;
}

void XMLCALL startNeed(void* userData, const XML_Char* name, const XML_Char** attributes)
{
    auto* reader = static_cast<NeedsReader*>(userData);
    if (reader->depth++ == 0) {
        reader->rootSeen = std::strcmp(name, "ExtensionManifest") == 0;
        if (!reader->rootSeen) {
            XML_StopParser(reader->parser, XML_FALSE);
        }
        return;
    }
    if (std::strcmp(name, "Host") == 0) {
        const char* hostName = attribute(attributes, "Name");
        if (hostName != nullptr && reader->needs.hosts.size() < hostLimit) {
            const char* version = attribute(attributes, "Version");
            reader->needs.hosts.push_back(
                {hostName, version != nullptr ? std::optional<std::string>(version) : std::nullopt});
        }
    } else if (std::strcmp(name, "RequiredRuntime") == 0) {
        const char* runtime = attribute(attributes, "Name");
        const char* version = attribute(attributes, "Version");
        if (runtime != nullptr && std::strcmp(runtime, "CSXS") == 0 && version != nullptr &&
            !reader->needs.runtime) {
            reader->needs.runtime = version;
        }
    }
}

void XMLCALL endNeed(void* userData, const XML_Char*)
{
    --static_cast<NeedsReader*>(userData)->depth;
}

} // namespace

std::optional<PanelNeeds> panelNeeds(std::string_view manifest)
{
    if (manifest.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) {
        return std::nullopt;
    }
    NeedsReader reader;
    reader.parser = parser.get();
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), &startNeed, &endNeed);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser.get(), 64 * 1024);
#endif
    const XML_Status status =
        XML_Parse(parser.get(), manifest.data(), static_cast<int>(manifest.size()), XML_TRUE);
    if (status != XML_STATUS_OK || !reader.rootSeen) {
        return std::nullopt;
    }
    return reader.needs;
}

std::optional<Host> hostOfBundle(std::string_view bundleID)
{
    const std::string id = Text::lowercased(bundleID);
    // Premiere Pro's identifier carries its year right after the name: com.adobe.PremierePro.25.
    if (id.starts_with("com.adobe.premierepro")) {
        return Host::premierePro;
    }
    if (id == "com.adobe.aftereffects" || id.starts_with("com.adobe.aftereffects.")) {
        return Host::afterEffects;
    }
    if (id == "com.adobe.illustrator") {
        return Host::illustrator;
    }
    if (id == "com.adobe.photoshop") {
        return Host::photoshop;
    }
    return std::nullopt;
}

std::string_view hostName(Host host)
{
    switch (host) {
    case Host::premierePro:
        return "Premiere Pro";
    case Host::afterEffects:
        return "After Effects";
    case Host::illustrator:
        return "Illustrator";
    case Host::photoshop:
        return "Photoshop";
    }
    return "";
}

std::vector<std::string_view> hostIDs(Host host)
{
    switch (host) {
    case Host::premierePro:
        return {"PPRO"};
    case Host::afterEffects:
        return {"AEFT"};
    case Host::illustrator:
        return {"ILST"};
    case Host::photoshop:
        return {"PHSP", "PHXS"};
    }
    return {};
}

bool mayHoldHost(std::string_view folderName)
{
    for (const Host host : {Host::premierePro, Host::afterEffects, Host::illustrator, Host::photoshop}) {
        const std::string prefix = "Adobe " + std::string(hostName(host));
        if (folderName.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string applicationLabel(const HostApplication& app)
{
    std::string label;
    if (app.host) {
        label = hostName(*app.host);
    } else {
        label = app.place.stem().string();
    }
    if (app.year && !label.ends_with(" " + *app.year)) {
        label += " " + *app.year;
    }
    if (app.version) {
        label += " (" + *app.version + ")";
    }
    return label;
}

namespace {

std::string spelled(const Version& version)
{
    std::string text;
    for (const std::int64_t part : version.parts()) {
        if (!text.empty()) {
            text += ".";
        }
        text += std::to_string(part);
    }
    return text;
}

Verdict judged(Verdict::Fit fit)
{
    Verdict verdict;
    verdict.fit = fit;
    return verdict;
}

Verdict bounded(Verdict::Fit fit, std::string bound, bool included)
{
    Verdict verdict = judged(fit);
    verdict.bound = std::move(bound);
    verdict.boundIncluded = included;
    return verdict;
}

Verdict cepTooOld(int needs, int carries)
{
    Verdict verdict = judged(Verdict::Fit::cepTooOld);
    verdict.needs = needs;
    verdict.carries = carries;
    return verdict;
}

Verdict unknown(std::string why)
{
    Verdict verdict;
    verdict.fit = Verdict::Fit::unknown;
    verdict.why = std::move(why);
    return verdict;
}

} // namespace

Verdict verdict(const HostApplication& app, const std::optional<PanelNeeds>& needs)
{
    if (!app.host) {
        return unknown(app.problem ? *app.problem : "its bundle cannot be read");
    }
    if (!needs) {
        return unknown("the panel\u2019s manifest cannot be read");
    }
    const std::vector<std::string_view> ids = hostIDs(*app.host);
    const auto need = std::find_if(needs->hosts.begin(), needs->hosts.end(), [&](const HostNeed& h) {
        return std::find(ids.begin(), ids.end(), h.name) != ids.end();
    });
    if (need == needs->hosts.end()) {
        return judged(Verdict::Fit::notListed);
    }
    const auto version = app.version ? Version::parse(*app.version) : std::nullopt;
    if (!version) {
        return unknown("its version cannot be read");
    }
    const auto range = need->version ? VersionRange::parse(*need->version) : std::nullopt;
    if (!range) {
        return unknown("the panel\u2019s version range for it cannot be read");
    }
    if (!range->admitsLow(*version)) {
        return bounded(Verdict::Fit::tooOld, spelled(range->low), range->lowIncluded);
    }
    if (!range->admitsHigh(*version)) {
        return bounded(Verdict::Fit::tooNew, spelled(*range->high), range->highIncluded);
    }
    if (!needs->runtime) {
        return judged(Verdict::Fit::shows);
    }
    const auto runtime = Version::parse(*needs->runtime);
    if (!runtime || runtime->parts()[0] > std::numeric_limits<int>::max()) {
        return unknown("the panel\u2019s required CEP version cannot be read");
    }
    const auto carried = cepOf(*app.host, *app.version);
    if (!carried) {
        return unknown("which CEP version this release carries is not published");
    }
    // The cookbooks publish major versions only, so only the major part is compared.
    const int needed = static_cast<int>(runtime->parts()[0]);
    if (needed > *carried) {
        return cepTooOld(needed, *carried);
    }
    return judged(Verdict::Fit::shows);
}

std::string_view fitWord(Verdict::Fit fit)
{
    switch (fit) {
    case Verdict::Fit::shows:
        return "shows";
    case Verdict::Fit::tooOld:
        return "tooOld";
    case Verdict::Fit::tooNew:
        return "tooNew";
    case Verdict::Fit::cepTooOld:
        return "cepTooOld";
    case Verdict::Fit::notListed:
        return "notListed";
    case Verdict::Fit::unknown:
        return "unknown";
    }
    return "unknown";
}

std::string verdictSentence(const HostApplication& app, const Verdict& verdict)
{
    const std::string label = applicationLabel(app);
    switch (verdict.fit) {
    case Verdict::Fit::shows:
        return label + " shows this panel.";
    case Verdict::Fit::tooOld:
        return label + " is too old for this panel; it needs " + verdict.bound +
               (verdict.boundIncluded ? " or later." : " or a later version.");
    case Verdict::Fit::tooNew:
        return label + " is too new for this panel; it needs " + verdict.bound +
               (verdict.boundIncluded ? " or earlier." : " or an earlier version.");
    case Verdict::Fit::cepTooOld:
        return label + " is too old for this panel; it needs CEP " + std::to_string(verdict.needs) +
               ", and this release has CEP " + std::to_string(verdict.carries) + ".";
    case Verdict::Fit::notListed:
        return label + " is not among the applications this panel is made for.";
    case Verdict::Fit::unknown:
        break;
    }
    return "Whether " + label + " shows this panel is not known: " + verdict.why + ".";
}

bool keepsPanelAway(const Verdict& verdict)
{
    return verdict.fit != Verdict::Fit::shows && verdict.fit != Verdict::Fit::unknown;
}

std::optional<std::string> appearanceNote(const std::vector<HostApplication>& apps,
                                          const std::optional<PanelNeeds>& needs)
{
    std::string note;
    for (const HostApplication& app : apps) {
        const Verdict v = verdict(app, needs);
        if (keepsPanelAway(v)) {
            if (!note.empty()) {
                note += " ";
            }
            note += verdictSentence(app, v);
        }
    }
    if (note.empty()) {
        return std::nullopt;
    }
    return note;
}

} // namespace PlimPanel
