#pragma once
// Bounds on what the Excel reader takes from a package, in one place. A file
// past one of them is refused with texts::kTooLarge (or kDamaged where the
// file breaks the format's own rules); the cell budget of a whole workbook is
// the kit's kMaxWorkbookCells.

#include <cstddef>
#include <cstdint>

namespace telvo::excel::limits {

// --- the package -------------------------------------------------------------------
inline constexpr std::uint64_t kMaxInput = 2ull << 30;          ///< the file itself
inline constexpr std::uint64_t kMaxEntries = 100'000;           ///< zip entries
inline constexpr std::uint64_t kMaxPart = 256ull << 20;         ///< a part read whole
inline constexpr std::uint64_t kMaxStreamedPart = 4ull << 30;   ///< a worksheet streamed in chunks
inline constexpr std::uint64_t kMaxRatio = 400;                 ///< uncompressed ÷ compressed, per part
inline constexpr std::uint64_t kMaxTotal = 8ull << 30;          ///< everything read from one package

// --- XML -----------------------------------------------------------------------------
inline constexpr std::size_t kMaxXmlToken = 64u << 20;          ///< one tag or text run

// --- the workbook's parts ---------------------------------------------------------------
inline constexpr std::size_t kMaxSharedStrings = 20'000'000;
inline constexpr std::size_t kMaxRuleCells = 10'000;            ///< one-cell validation rules made from one block
inline constexpr std::size_t kMaxColumnRecords = 1'000'000;
inline constexpr std::size_t kMaxSharedFormulas = 1'000'000;

}  // namespace telvo::excel::limits
