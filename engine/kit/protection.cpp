/*
 * Implements sheet and workbook protection: password hashing, commands that write protection
 * records into the workbook's passthrough data, and a mutation follower that refuses edits a
 * protection forbids. Flags in these records are read by flag, so booleans, "1"/"true" strings and
 * numbers all count. protectSheet and protectWorkbook build password fields with
 * passwordAttributes. unprotectSheet and the unlock branch of protectWorkbook check a password
 * with passwordOpens. forbidden runs only after enforceProtection installs the follower, which
 * fails the command on a refused mutation.
 */
#include "kit/protection.hpp"

#include "base/base64.hpp"
#include "kit/json_util.hpp"
#include "kit/kit.hpp"
#include "kit/structure_follow.hpp"
#include "kit/texts.hpp"

#include <unicode/unistr.h>

#include <cstdio>
#include <random>

namespace telvo::kit {

namespace {

// The 80 constants compress adds one per round, in round order.
constexpr std::array<std::uint64_t, 80> kRound = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

constexpr std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Processes one 128-byte block. The 16 big-endian 64-bit words are expanded to 80, then 80 rounds
// mix them into a copy of the state. That copy is then added back into h word by word.
void compress(std::array<std::uint64_t, 8>& h, const std::uint8_t* block) {
  std::array<std::uint64_t, 80> w{};
  for (int i = 0; i < 16; ++i) {
    std::uint64_t v = 0;
    for (int b = 0; b < 8; ++b) v = (v << 8) | block[i * 8 + b];
    w[i] = v;
  }
  for (int i = 16; i < 80; ++i) {
    const std::uint64_t s0 = rotr(w[i - 15], 1) ^ rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
    const std::uint64_t s1 = rotr(w[i - 2], 19) ^ rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  auto [a, b, c, d, e, f, g, hh] = h;
  for (int i = 0; i < 80; ++i) {
    const std::uint64_t t1 = hh + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint64_t t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

/// The password as UTF-16LE bytes, as the agile scheme hashes it.
std::string utf16le(std::string_view text) {
  // charAt reads UTF-16 code units, so a character outside the basic plane is written as its two
  // surrogate units, each with its low byte first.
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string out;
  out.reserve(static_cast<std::size_t>(u.length()) * 2);
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

bool flag(const json::object& o, std::string_view key, bool fallback) {
  const auto* v = o.if_contains(key);
  if (!v) return fallback;
  if (v->is_bool()) return v->get_bool();
  // Strings count as true only when they are exactly "1" or "true", so "0", "false" and any other
  // text read as false. Other JSON types fall back.
  if (v->is_string()) return v->get_string() == "1" || v->get_string() == "true";
  if (v->is_number()) return numberField(o, key).value_or(0) != 0;
  return fallback;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper works on bytes, so case is ignored only for ASCII; the four hex digits of a legacy
    // hash are all ASCII.
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::array<std::uint8_t, 64> sha512(std::string_view bytes) {
  std::array<std::uint64_t, 8> h = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
                                    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // whole rounds the size down to full blocks: 300 bytes gives 256 hashed here and 44 left for the
  // tail.
  std::size_t whole = bytes.size() / 128 * 128;
  for (std::size_t i = 0; i < whole; i += 128) compress(h, data + i);
  // The tail, a 1 bit, zeros and the length in bits (128-bit, big-endian).
  std::array<std::uint8_t, 256> tail{};
  const std::size_t rest = bytes.size() - whole;
  std::copy(data + whole, data + bytes.size(), tail.begin());
  tail[rest] = 0x80;
  // The tail needs the rest of the data, the 0x80 byte and 16 length bytes. A 44-byte rest needs
  // 61 bytes and fits one block; a 120-byte rest needs 137 and takes two.
  const std::size_t blocks = rest + 1 + 16 <= 128 ? 1 : 2;
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Only the low 8 of the 16 length bytes are written; the upper ones stay zero from the array's
  // initialisation.
  for (int b = 0; b < 8; ++b) tail[blocks * 128 - 1 - b] = static_cast<std::uint8_t>(bits >> (8 * b));
  for (std::size_t i = 0; i < blocks; ++i) compress(h, tail.data() + i * 128);
  std::array<std::uint8_t, 64> out{};
  for (int i = 0; i < 8; ++i) {
    // Each state word is written big-endian, giving the 64-byte digest.
    for (int b = 0; b < 8; ++b) out[i * 8 + b] = static_cast<std::uint8_t>(h[i] >> (56 - 8 * b));
  }
  return out;
}

std::string legacyPasswordHash(std::string_view password) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(password.data(), static_cast<int32_t>(password.size())));
  std::uint32_t hash = 0;
  // Characters are folded from last to first. The 15-bit value rotates left by one, with bit 14
  // wrapping to bit 0, and then the UTF-16 unit is XORed in.
  for (int32_t i = u.length() - 1; i >= 0; --i) {
    hash = ((hash >> 14) & 1) | ((hash << 1) & 0x7FFF);
    hash ^= static_cast<std::uint32_t>(u.charAt(i));
  }
  hash = ((hash >> 14) & 1) | ((hash << 1) & 0x7FFF);
  // After one more rotation, the length in UTF-16 units and a fixed constant are mixed in. %04X
  // then gives four uppercase hex digits.
  hash ^= static_cast<std::uint32_t>(u.length());
  hash ^= 0xCE4B;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", hash & 0xFFFF);
  return buf;
}

std::string agilePasswordHash(std::string_view password, std::string_view salt, std::uint32_t spinCount) {
  std::string input(salt);
  input += utf16le(password);
  // The first hash covers the salt followed by the UTF-16LE password. Each spin hashes the
  // previous 64-byte hash plus the spin index as 4 little-endian bytes. With a spin count of 0,
  // the base64 of the first hash is returned.
  auto h = sha512(input);
  std::string round(68, '\0');
  for (std::uint32_t i = 0; i < spinCount; ++i) {
    std::copy(h.begin(), h.end(), round.begin());
    for (int b = 0; b < 4; ++b) round[64 + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
    h = sha512(round);
  }
  return base64::encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

bool passwordOpens(const json::object& p, std::string_view password) {
  // A recorded hash takes precedence over a legacy password field.
  if (auto hash = stringField(p, "hashValue")) {
    const auto algorithm = stringField(p, "algorithmName").value_or("");
    auto salt = base64::decode(stringField(p, "saltValue").value_or(""));
    const auto spin = numberField(p, "spinCount");
    double spins = spin.value_or(0);
    // A string spinCount, as passwordAttributes writes it, overrides a numeric one; text that atof
    // can't read gives 0 spins.
    if (auto s = stringField(p, "spinCount")) spins = std::atof(std::string(*s).c_str());
    // Only SHA-512 with a decodable salt and 0 to 10,000,000 spins is checked; any other record
    // refuses every password.
    if (algorithm != "SHA-512" || !salt || spins < 0 || spins > 10'000'000) return false;
    return agilePasswordHash(password, *salt, static_cast<std::uint32_t>(spins)) == *hash;
  }
  // A legacy value that is empty or "0000" is treated as no password.
  if (auto legacy = stringField(p, "password"); legacy && !legacy->empty() && *legacy != "0000") {
    return equalsNoCase(legacyPasswordHash(password), *legacy);
  }
  // With neither a hash nor a legacy password, the protection has no password and any entry opens
  // it.
  return true;
}

json::object passwordAttributes(std::string_view password) {
  // An empty password gives no hash fields, which passwordOpens later treats as no password.
  if (password.empty()) return {};
  std::random_device rd;
  std::string salt(16, '\0');
  // The salt is 16 bytes, each taken from one random_device draw.
  for (auto& c : salt) c = static_cast<char>(rd() & 0xFF);
  constexpr std::uint32_t kSpins = 100000;
  // spinCount is written as text, which passwordOpens reads through its string branch.
  return {{"algorithmName", "SHA-512"}, {"hashValue", agilePasswordHash(password, salt, kSpins)},
          {"saltValue", base64::encode(salt)}, {"spinCount", std::to_string(kSpins)}};
}

const json::object* sheetProtection(const Workbook& book, std::string_view sheetId) {
  const auto& pt = book.sideRecords().passthrough;
  if (!pt) return nullptr;
  const auto* entry = pt->sheets.if_contains(sheetId);
  if (!entry || !entry->is_object()) return nullptr;
  const auto* p = entry->get_object().if_contains("sheetProtection");
  // A protection element counts only while its sheet flag is set; a record with that flag cleared
  // reads as unprotected.
  if (!p || !p->is_object() || !flag(p->get_object(), "sheet", false)) return nullptr;
  return &p->get_object();
}

const json::object* workbookProtection(const Workbook& book) {
  const auto& pt = book.sideRecords().passthrough;
  if (!pt || !pt->workbook) return nullptr;
  const auto* p = pt->workbook->if_contains("workbookProtection");
  // Likewise, workbook protection counts only with lockStructure set; no other workbook flag is
  // checked here.
  if (!p || !p->is_object() || !flag(p->get_object(), "lockStructure", false)) return nullptr;
  return &p->get_object();
}

// Example: "formatCells":"0" allows formatting, while a missing key or "1" forbids it.
bool protectionAllows(const json::object& protection, std::string_view action) {
  // The element's flags say what is locked; these are locked unless set to false.
  return !flag(protection, action, true);
}

namespace {

// The actions a caller may allow when protecting a sheet; each allowed action is written into the
// record as "0".
constexpr std::string_view kAllowable[] = {"formatCells", "formatColumns", "formatRows", "insertColumns", "insertRows",
                                           "insertHyperlinks", "deleteColumns", "deleteRows", "sort", "autoFilter", "pivotTables"};

// key is a text key, and ctx.text turns it into the refusal message.
Error refused(CommandContext& ctx, std::string_view key) { return makeError("refused", ctx.text(key)); }

json::object sheetsWith(const Workbook& book, std::string_view sheetId, std::optional<json::object> protection) {
  const auto& pt = book.sideRecords().passthrough;
  // Returns a copy of every sheet's passthrough entry with only this sheet's protection set or
  // removed. An entry left empty is dropped.
  json::object sheets = pt ? pt->sheets : json::object{};
  json::object entry;
  if (const auto* e = sheets.if_contains(sheetId); e && e->is_object()) entry = e->get_object();
  if (protection) entry["sheetProtection"] = std::move(*protection);
  else entry.erase("sheetProtection");
  if (entry.empty()) sheets.erase(sheetId);
  else sheets[sheetId] = std::move(entry);
  return sheets;
}

Status protectSheet(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("invalid-params", "", "protect-sheet: subUnitId");
  // Protecting again builds the record from scratch, so earlier allowances and the earlier
  // password are replaced.
  json::object p = passwordAttributes(stringField(params, "password").value_or(""));
  p["sheet"] = "1";
  // Objects and scenarios are protected with the sheet, as Excel's dialog does by default.
  p["objects"] = "1";
  p["scenarios"] = "1";
  const json::object* allow = params.if_contains("allow") && params.at("allow").is_object() ? &params.at("allow").get_object() : nullptr;
  for (auto action : kAllowable) {
    // Actions absent from allow stay locked.
    if (allow && truthy(allow->if_contains(action))) p[action] = "0";
  }
  return ctx.apply(passthroughMutation(ctx.workbook().id(), sheetsWith(ctx.workbook(), sheet->id(), std::move(p))));
}

Status unprotectSheet(CommandContext& ctx, json::object& params) {
  Worksheet* sheet = ctx.sheet(params);
  if (!sheet) return makeError("invalid-params", "", "unprotect-sheet: subUnitId");
  const json::object* p = sheetProtection(ctx.workbook(), sheet->id());
  // A sheet that isn't protected unprotects successfully without a password.
  if (!p) return {};
  if (!passwordOpens(*p, stringField(params, "password").value_or(""))) return refused(ctx, texts::kWrongPassword);
  return ctx.apply(passthroughMutation(ctx.workbook().id(), sheetsWith(ctx.workbook(), sheet->id(), std::nullopt)));
}

Status protectWorkbook(CommandContext& ctx, json::object& params) {
  Workbook& book = ctx.workbook();
  const auto& pt = book.sideRecords().passthrough;
  std::optional<json::object> record = pt ? pt->workbook : std::nullopt;
  const json::object sheets = pt ? pt->sheets : json::object{};
  const std::string password(stringField(params, "password").value_or(""));
  // With no lock parameter, the command locks.
  const bool lock = params.contains("lock") ? truthy(params.if_contains("lock")) : true;
  if (lock) {
    // Locking a workbook that is already locked keeps its old password and succeeds without a
    // change.
    if (workbookProtection(book)) return {};
    json::object p = passwordAttributes(password);
    // Excel names the workbook's hash fields after the structure it locks.
    json::object attrs;
    for (const auto& [k, v] : p) {
      const std::string key(k);
      // Only the four keys passwordAttributes writes reach here, so the last branch can only be
      // spinCount. An empty password leaves attrs holding lockStructure alone.
      attrs[key == "algorithmName" ? "workbookAlgorithmName" : key == "hashValue" ? "workbookHashValue"
            : key == "saltValue"   ? "workbookSaltValue"     : "workbookSpinCount"] = v;
    }
    attrs["lockStructure"] = "1";
    if (!record) record = json::object{};
    (*record)["workbookProtection"] = std::move(attrs);
  } else {
    const json::object* p = workbookProtection(book);
    if (!p) return {};
    // The same check as a sheet's, over the workbook's field names.
    json::object named;
    for (const auto& [k, v] : *p) {
      std::string key(k);
      // Strips the prefix and lowers the next letter, so workbookHashValue becomes hashValue and
      // passwordOpens sees the sheet names. Keys such as lockStructure pass through unchanged.
      if (key.rfind("workbook", 0) == 0 && key.size() > 8) {
        key = key.substr(8);
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
      }
      if (key == "password" || key == "workbookPassword") key = "password";
      named[key] = v;
    }
    if (!passwordOpens(named, password)) return refused(ctx, texts::kWrongPassword);
    // workbookProtection found a record, so record holds a value here. When removing the
    // protection empties it, the workbook record is dropped altogether.
    record->erase("workbookProtection");
    if (record->empty()) record.reset();
  }
  // The sheet entries are passed back as they were; only the workbook record differs.
  return ctx.apply(passthroughMutation(book.id(), sheets, true, std::move(record)));
}

/// A cell whose style clears the lock ("pr": {"l": 0}) stays editable on a protected sheet.
bool unlocked(const Workbook& book, const Cell* cell) {
  // A missing cell or a cell with no style has the default, which is locked.
  if (!cell || cell->style == 0) return false;
  const auto* pr = book.styles().record(cell->style).if_contains("pr");
  // The lock flag defaults to true, so a pr object without l still locks the cell.
  return pr && pr->is_object() && !flag(pr->get_object(), "l", true);
}

/// What a protection forbids of a mutation: the text key of the refusal, or nothing.
std::optional<std::string_view> forbidden(const Workbook& book, const Mutation& m) {
  static constexpr std::string_view kStructure[] = {"sheet.mutation.insert-sheet", "sheet.mutation.remove-sheet",
                                                    "sheet.mutation.set-worksheet-name", "sheet.mutation.set-worksheet-order",
                                                    "sheet.mutation.set-worksheet-hidden"};
  // Structure changes are refused on a protected workbook before any sheet check, whatever sheet
  // they touch.
  if (workbookProtection(book) && std::find(std::begin(kStructure), std::end(kStructure), m.id) != std::end(kStructure)) {
    return texts::kWorkbookProtected;
  }
  auto sheetId = stringField(m.params, "subUnitId");
  // Mutations without a subUnitId are never refused by sheet protection.
  if (!sheetId) return std::nullopt;
  const json::object* p = sheetProtection(book, *sheetId);
  if (!p) return std::nullopt;
  auto needs = [&](std::string_view action) -> std::optional<std::string_view> {
    return protectionAllows(*p, action) ? std::nullopt : std::optional<std::string_view>(texts::kSheetProtected);
  };
  const std::string_view id = m.id;
  if (id == "sheet.mutation.set-range-values") {
    // A cellValue parameter counts as a content change wherever it lands, unlocked cells included.
    bool content = m.params.contains("cellValue");
    bool style = false;
    const Worksheet* sheet = book.sheetById(*sheetId);
    if (const auto* cells = dynamic_cast<const CellsPayload*>(m.payload.get())) {
      for (const auto& e : cells->block.edits) {
        // Followers run after the edit: an unlocked cell keeps its style through a change of content.
        const bool changesContent = e.mask & (kEditReplace | kEditContent | kEditType);
        // Typing into a cell whose style has pr.l set to 0 is allowed, while the same edit on a
        // cell with no style is refused.
        content = content || (changesContent && !(sheet && unlocked(book, sheet->cell(e.row, static_cast<std::int32_t>(e.cell.col)))));
        style = style || (e.mask & (kEditStyleSet | kEditStyleMerge));
      }
    }
    // Content changes to locked cells are refused outright; no allowance flag permits them.
    if (content) return texts::kSheetProtected;
    // Style edits on any cell, unlocked or not, need formatCells.
    return style ? needs("formatCells") : std::nullopt;
  }
  if (id == "sheet.mutation.set.numfmt") return needs("formatCells");
  if (id == "sheet.mutation.insert-row") return needs("insertRows");
  if (id == "sheet.mutation.remove-rows") return needs("deleteRows");
  if (id == "sheet.mutation.insert-col") return needs("insertColumns");
  if (id == "sheet.mutation.remove-col") return needs("deleteColumns");
  if (id == "sheet.mutation.set-worksheet-row-height" || id == "sheet.mutation.set-row-hidden" || id == "sheet.mutation.set-row-visible" ||
      id == "sheet.mutation.set-row-data") {
    return needs("formatRows");
  }
  if (id == "sheet.mutation.set-worksheet-col-width" || id == "sheet.mutation.set-col-hidden" || id == "sheet.mutation.set-col-visible" ||
      id == "sheet.mutation.set-column-data") {
    return needs("formatColumns");
  }
  // Moves and merges are refused on any protected sheet; no allowance covers them.
  if (id == "sheet.mutation.move-rows" || id == "sheet.mutation.move-columns" || id == "sheet.mutation.add-worksheet-merge" ||
      id == "sheet.mutation.remove-worksheet-merge") {
    return texts::kSheetProtected;
  }
  return std::nullopt;
}

}  // namespace

void registerProtection(Kit& kit) {
  kit.registerCommand("sheet.command.protect-sheet", protectSheet);
  kit.registerCommand("sheet.command.unprotect-sheet", unprotectSheet);
  kit.registerCommand("sheet.command.protect-workbook", protectWorkbook);
}

Subscription enforceProtection(Kit& kit) {
  // Recalculation writes no user edits; undo and redo never reach followers.
  return kit.addMutationFollower([](CommandContext& ctx, const Mutation& m) {
    if (ctx.commandId().rfind("formula.", 0) == 0) return;
    // forbidden returns a text key, so the refusal message is looked up before the command is
    // failed.
    if (auto key = forbidden(ctx.workbook(), m)) ctx.fail(makeError("refused", ctx.text(*key)));
  });
}

}  // namespace telvo::kit
