#include "platform/property_list.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <string>
#include <vector>

namespace Platform {

std::optional<std::map<std::string, std::string>> propertyListStrings(std::string_view bytes,
                                                                      const std::vector<std::string>& keys)
{
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    // The parsers' own results differ between libplist's versions; a null root is what all agree on.
    if (plist_is_binary(bytes.data(), length) != 0) {
        plist_from_bin(bytes.data(), length, &root);
    } else {
        plist_from_xml(bytes.data(), length, &root);
    }
    const std::unique_ptr<void, decltype(&plist_free)> owned(root, &plist_free);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        return std::nullopt;
    }
    std::map<std::string, std::string> strings;
    for (const std::string& key : keys) {
        const plist_t value = plist_dict_get_item(root, key.c_str());
        if (value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            std::uint64_t size = 0;
            const char* text = plist_get_string_ptr(value, &size);
            if (text != nullptr) {
                strings.emplace(key, std::string(text, static_cast<std::size_t>(size)));
            }
        }
    }
    return strings;
}

} // namespace Platform
