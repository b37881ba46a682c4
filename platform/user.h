#pragma once

#include <filesystem>

namespace Platform {

// The current user's home folder from the user database, never from the environment.
std::filesystem::path homeDirectory();

} // namespace Platform
