#pragma once
// Bounds on what the document readers and writers take from a file, in one
// place. The messages the user sees are in texts.hpp.

#include <cstddef>
#include <cstdint>

namespace telvo::documents::limits {

// --- native documents -----------------------------------------------------------
/// One entry of a .telvo read whole; about 10 million cells of JSON.
inline constexpr std::uint64_t kMaxEntryBytes = 512ull << 20;
/// Declared size ÷ compressed size above which an entry is refused. Our own
/// compact JSON stays far below; whitespace bombs do not.
inline constexpr std::uint64_t kMaxCompressionRatio = 400;
/// Small entries are not ratio-checked: a few kilobytes of zeros are harmless.
inline constexpr std::uint64_t kRatioCheckFrom = 1ull << 20;

// --- CSV ------------------------------------------------------------------------
/// Fields (rows × columns, empty ones included) one CSV text may hold when
/// written: a lone cell far out in the grid would otherwise ask for gigabytes
/// of separators.
inline constexpr std::uint64_t kMaxCsvFields = 200'000'000;

}  // namespace telvo::documents::limits
