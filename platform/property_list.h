#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The string values of `keys` in a property list whose top is a dictionary; a key that is absent
// or holds no string is left out. Nothing when the bytes are no property list, XML or binary. Read with
// libplist, the same library on every platform, so that what a test reads here is what a Mac reads.
std::optional<std::map<std::string, std::string>> propertyListStrings(std::string_view bytes,
                                                                      const std::vector<std::string>& keys);

} // namespace Platform
