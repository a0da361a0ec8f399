#pragma once
// Sheet and workbook protection. A protected sheet's flags and password hash
// are the attributes of its Excel `sheetProtection` element, kept in the
// passthrough sheet entry (so a file writes them back as it read them); the
// workbook's are those of `workbookProtection` in the passthrough workbook
// record. Edits a protection forbids fail with the user's message and change
// nothing; undo and redo replay freely.

#include "kit/signal.hpp"

#include <boost/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvo::kit {

namespace json = boost::json;
class Kit;
class Workbook;

namespace texts {
inline constexpr std::string_view kSheetProtected = "telvo.protection.sheet";
inline constexpr std::string_view kWorkbookProtected = "telvo.protection.workbook";
inline constexpr std::string_view kWrongPassword = "telvo.protection.password";
}  // namespace texts

/// SHA-512 of `bytes`.
std::array<std::uint8_t, 64> sha512(std::string_view bytes);

/// Excel's old 16-bit password hash as four upper-case hex digits ("CBEB"
/// for "test"); the `password` attribute of files from older versions.
std::string legacyPasswordHash(std::string_view password);

/// The Base64 hash of the agile scheme: SHA-512 of the salt and the UTF-16LE
/// password, then `spinCount` rounds over the hash and the round's number.
std::string agilePasswordHash(std::string_view password, std::string_view salt, std::uint32_t spinCount);

/// Whether `password` opens a protection record: the agile hash when it has
/// one (SHA-512 only), else the legacy hash, else any password (none set).
bool passwordOpens(const json::object& protection, std::string_view password);

/// Attributes holding `password` as an agile hash with a fresh 16-byte salt
/// and 100 000 rounds; none for an empty password.
json::object passwordAttributes(std::string_view password);

/// The sheet's protection record when it is protected (`sheet` true).
const json::object* sheetProtection(const Workbook& book, std::string_view sheetId);
/// The workbook's protection record when its structure is locked.
const json::object* workbookProtection(const Workbook& book);

/// Cells are locked unless their style says "pr": {"l": 0}; a protected
/// sheet refuses changes of locked cells' content.

/// Whether a protected sheet still lets users do `action` ("formatCells",
/// "insertRows", "deleteColumns", "sort" …): the flag set to false.
bool protectionAllows(const json::object& protection, std::string_view action);

/// Registers sheet.command.protect-sheet {subUnitId, password?, allow?: {action: true}},
/// sheet.command.unprotect-sheet {subUnitId, password?} and
/// sheet.command.protect-workbook {lock, password?}.
void registerProtection(Kit& kit);

/// Refuses, while the subscription lives, the edits a protection forbids.
/// The program's session installs it; a batch run over files (the command
/// line's script runner) works as their owner and does not.
Subscription enforceProtection(Kit& kit);

}  // namespace telvo::kit
