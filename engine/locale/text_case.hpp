#pragma once
// Case mapping for formula names: the Turkish rule users expect, the plain
// rule the formula engine applies, and the folding of Turkish capitals to ASCII.

#include <string>
#include <string_view>

namespace telvo::locale {

/// Upper case by Turkish rules (i → İ, ı → I).
std::string turkishUpper(std::string_view text);
/// Lower case by Turkish rules (İ → i, I → ı).
std::string turkishLower(std::string_view text);
/// Upper case by the locale-independent rule (i → I, ı → I), as the formula
/// engine resolves function names.
std::string plainUpper(std::string_view text);
/// Replaces İ, Ğ, Ş, Ü, Ö and Ç by I, G, S, U, O and C.
std::string foldTurkishCapitals(std::string_view text);
/// Replaces every İ by I.
std::string undotCapitalI(std::string_view text);

}  // namespace telvo::locale
