#pragma once
// UTF-8 repair. Text from files and peers is checked once where it enters,
// so the model, the files we write and the bridge only ever see valid UTF-8
// (a damaged byte would otherwise make our own .telvo unreadable and the
// browser drop the connection).

#include <string>
#include <string_view>

namespace telvo::utf8 {

/// Length of the valid UTF-8 prefix of `s` (== s.size() when all of it is valid).
/// Overlong forms, surrogates and code points past U+10FFFF are invalid.
std::size_t validPrefix(std::string_view s);

inline bool isValid(std::string_view s) { return validPrefix(s) == s.size(); }

/// Appends `s` with every ill-formed sequence replaced by U+FFFD (one per
/// maximal ill-formed subpart, as browsers decode). ASCII bytes are never
/// touched, so JSON or XML text keeps its structure.
void appendRepaired(std::string& out, std::string_view s);

/// `s` repaired as appendRepaired does.
std::string repaired(std::string_view s);

/// Repairs `s` in place; copies only when something is ill-formed. Returns whether it did.
bool repair(std::string& s);

}  // namespace telvo::utf8
