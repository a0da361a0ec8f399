#pragma once
// Format codes as Turkish users type them (gg.aa.yyyy, #.##0,00) turned into
// the canonical codes the engine reads (dd.mm.yyyy, #,##0.00).

#include <string>
#include <string_view>

namespace telvo::kit::numfmt {

/// The canonical form of a format code written with Turkish letters or
/// separators; a code that is already canonical comes back unchanged.
/// Quoted text, bracketed parts and escaped characters are never changed.
std::string canonicalFromTurkish(std::string_view code);

}  // namespace telvo::kit::numfmt
