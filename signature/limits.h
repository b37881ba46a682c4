#pragma once

#include <cstddef>
#include <cstdint>

// Bounds on what an archive may make any reader of it read: far above any panel, far below harm.
// The verifier and the version reader hold to the same ones.
namespace Signature {

inline constexpr std::uint64_t maximumArchiveSize = std::uint64_t(2) << 30;
inline constexpr std::uint64_t maximumUnpackedSize = std::uint64_t(4) << 30;
// The end record counts entries in 16 bits; more would need zip64, which no panel needs.
inline constexpr std::size_t maximumEntries = 0xfffe;

} // namespace Signature
