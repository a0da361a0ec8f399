/*
 * Converts the named side records of a resources list between their JSON text and typed
 * structures, and back again. Each record is an object whose "name" picks a kind and whose "data"
 * string holds a JSON object. SideRecords::read parses each known record once into its typed
 * member and remembers every entry's position in order_. Entries it cannot use are kept verbatim.
 * SideRecords::write serialises the typed members back in that remembered order, then appends
 * kinds set since the read. Typed records keep the fields they do not model in `rest`, so writing
 * returns those fields unchanged.
 */
#include "kit/side_records.hpp"

#include "kit/json_util.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"

#include <array>

namespace telvo::kit {

namespace {

// A name's position in this array is its kind number: kindOf returns the position and write
// indexes by kind. The order must therefore match the kind constants Names, Validations, Formats
// and the rest, and KindCount.
constexpr std::array<std::string_view, 10> kNames = {kDefinedNamesResource, kValidationsResource, kConditionalFormatsResource,
                                                    kNotesResource,        kDrawingsResource,    kPageSetupResource,
                                                    kPageSetupEditsResource, kPassthroughResource, kFiltersResource, kTablesResource};

// Linear search of kNames; an unknown name gives -1, which read treats as "keep verbatim".
int kindOf(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Fails on a parse error and also when the text parses to anything but an object, such as an array
// or a number.
std::optional<json::object> parseObject(std::string_view text) {
  boost::system::error_code ec;
  auto v = json::parse(text, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

/// Takes a string field out of `o` (the others keep their order); a field of another type stays.
std::optional<std::string> takeString(json::object& o, std::string_view key) {
  // A missing key also gives nothing. A non-string value stays in `o`, so it ends up in `rest` and
  // is written back as it came.
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return std::nullopt;
  std::string s(it->value().get_string());
  o.stable_erase(it);
  return s;
}

void putString(json::object& o, std::string_view key, const std::optional<std::string>& v) {
  // An empty optional writes nothing, so a field absent on read stays absent on write.
  if (v) o[key] = *v;
}

/// The fields of `rest` after those already in `o` (typed fields lead, as the importer writes them).
void putRest(json::object& o, const json::object& rest) {
  for (const auto& kv : rest) {
    // A key already written from a typed field wins, so a copy of that key in `rest` is ignored.
    if (!o.contains(kv.key())) o[kv.key()] = kv.value();
  }
}

// Accepts formula1 either as a JSON array or as a string holding array text, such as
// "[\"a\",\"b\"]". Any other string gives nothing. formula1 is only read here, so it stays in the
// rule's rest and is written back from there.
std::optional<json::array> listItemsOf(const json::object& rule) {
  const auto* f = rule.if_contains("formula1");
  if (f && f->is_array()) return f->get_array();
  if (f && f->is_string()) {
    boost::system::error_code ec;
    auto v = json::parse(f->get_string(), ec);
    if (!ec && v.is_array()) return std::move(v.get_array());
  }
  return std::nullopt;
}

/// sheet id → array of rule records, each converted; nothing when the shape is wrong.
template <typename T, typename F>
std::optional<std::map<std::string, std::vector<T>>> rulesBySheet(const json::object& data, F&& convert) {
  std::map<std::string, std::vector<T>> out;
  for (const auto& kv : data) {
    // A single sheet value that is not an array rejects the whole record, so read keeps it
    // verbatim. Non-object entries inside an array are skipped without failing.
    if (!kv.value().is_array()) return std::nullopt;
    auto& list = out[std::string(kv.key())];
    for (const auto& r : kv.value().get_array()) {
      if (r.is_object()) list.push_back(convert(r.get_object()));
    }
  }
  return out;
}

// Calls the toJson overload for T, so each rule type in rulesBySheet needs a matching toJson.
template <typename T>
json::object rulesJson(const std::map<std::string, std::vector<T>>& bySheet) {
  json::object out;
  for (const auto& [sheet, list] : bySheet) {
    json::array a;
    for (const auto& r : list) a.push_back(toJson(r));
    out[sheet] = std::move(a);
  }
  return out;
}

// Never returns nothing, which lets read dereference the result directly. Entries that are not
// objects, or that lack a string name or formula, are dropped.
std::optional<std::vector<DefinedName>> namesFromJson(const json::object& data) {
  std::vector<DefinedName> out;
  for (const auto& kv : data) {
    if (!kv.value().is_object()) continue;
    json::object o = kv.value().get_object();
    auto name = takeString(o, "name");
    auto formula = takeString(o, "formulaOrRefString");
    if (!name || !formula) continue;
    DefinedName n;
    n.id = kv.key();
    // The stored id is kept in rest only when it differs from the key. namesJson writes n.id only
    // when rest has no id, so both the key and a differing inner id survive a round trip.
    if (auto id = takeString(o, "id"); id && *id != n.id) o["id"] = *id;
    n.name = std::move(*name);
    n.formulaOrRefString = std::move(*formula);
    // A missing localSheetId becomes "", and namesJson then omits it.
    n.localSheetId = takeString(o, "localSheetId").value_or("");
    n.rest = std::move(o);
    out.push_back(std::move(n));
  }
  return out;
}

json::object namesJson(const std::vector<DefinedName>& names) {
  json::object out;
  for (const auto& n : names) {
    json::object o = n.rest;
    if (!o.contains("id")) o["id"] = n.id;
    o["name"] = n.name;
    o["formulaOrRefString"] = n.formulaOrRefString;
    if (!n.localSheetId.empty()) o["localSheetId"] = n.localSheetId;
    // Output is keyed by id, so two names with the same id leave only the later one.
    out[n.id] = std::move(o);
  }
  return out;
}

/// Only object values are edits.
json::object editsFromJson(const json::object& data) {
  json::object out;
  for (const auto& kv : data) {
    if (kv.value().is_object()) out[kv.key()] = kv.value();
  }
  return out;
}

}  // namespace

// --- rules ---------------------------------------------------------------------------

DataValidation dataValidationFromJson(json::object rule) {
  // listItems is read before any field is taken, and it does not remove formula1 from the rule.
  DataValidation v;
  v.listItems = listItemsOf(rule);
  v.type = takeString(rule, "type");
  v.operatorName = takeString(rule, "operator");
  v.rest = std::move(rule);
  return v;
}

json::object toJson(const DataValidation& rule) {
  json::object o;
  putString(o, "type", rule.type);
  putString(o, "operator", rule.operatorName);
  putRest(o, rule.rest);
  return o;
}

// Only an object "rule" is split into typed fields. A rule of another type stays in rest
// untouched.
ConditionalFormat conditionalFormatFromJson(json::object entry) {
  ConditionalFormat f;
  if (auto it = entry.find("rule"); it != entry.end() && it->value().is_object()) {
    json::object r = std::move(it->value().get_object());
    entry.stable_erase(it);
    ConditionalRule rule;
    rule.type = takeString(r, "type");
    rule.subType = takeString(r, "subType");
    rule.operatorName = takeString(r, "operator");
    rule.text = takeString(r, "text");
    rule.rest = std::move(r);
    f.rule = std::move(rule);
  }
  f.rest = std::move(entry);
  return f;
}

json::object toJson(const ConditionalFormat& entry) {
  // The rest is copied first, so the rebuilt "rule" replaces any key of that name in it.
  json::object o = entry.rest;
  if (entry.rule) {
    json::object r;
    putString(r, "type", entry.rule->type);
    putString(r, "subType", entry.rule->subType);
    putString(r, "operator", entry.rule->operatorName);
    putString(r, "text", entry.rule->text);
    putRest(r, entry.rule->rest);
    o["rule"] = std::move(r);
  }
  return o;
}

// --- passthrough -------------------------------------------------------------------------

std::optional<VbaProject> vbaProjectFromJson(const json::value& value) {
  // The whole project is rejected unless "bin" is a string that decodes as Base64.
  if (!value.is_object()) return std::nullopt;
  json::object o = value.get_object();
  auto binText = o.if_contains("bin");
  if (!binText || !binText->is_string()) return std::nullopt;
  auto bin = base64::decode(binText->get_string());
  if (!bin) return std::nullopt;
  // "bin" is removed only after it decodes, so a failed read leaves the caller's value as it was.
  o.stable_erase("bin");
  VbaProject vba;
  vba.bin = std::move(*bin);
  vba.rels = takeString(o, "rels");
  // A non-array "extra" stays in rest. An array is replaced by typed parts, and entries missing a
  // path or with bad Base64 are dropped.
  if (auto it = o.find("extra"); it != o.end() && it->value().is_array()) {
    for (const auto& e : it->value().get_array()) {
      if (!e.is_object()) continue;
      auto path = stringField(e.get_object(), "path");
      auto b64 = stringField(e.get_object(), "base64");
      auto bytes = b64 ? base64::decode(*b64) : std::nullopt;
      // An unreadable part could not be written back either.
      if (!path || !bytes) continue;
      VbaPart part{std::string(*path), std::move(*bytes), std::nullopt};
      if (auto type = stringField(e.get_object(), "contentType")) part.contentType = std::string(*type);
      vba.parts.push_back(std::move(part));
    }
    o.stable_erase(it);
  }
  vba.rest = std::move(o);
  return vba;
}

json::object toJson(const VbaProject& vba) {
  // Typed fields are set after rest is copied, so they override any stale copies there.
  json::object o = vba.rest;
  o["bin"] = base64::encode(vba.bin);
  putString(o, "rels", vba.rels);
  // An empty parts list writes no "extra", so an empty array read in is not written back.
  if (!vba.parts.empty()) {
    json::array extra;
    for (const auto& p : vba.parts) {
      json::object e{{"path", p.path}, {"base64", base64::encode(p.bytes)}};
      if (p.contentType) e["contentType"] = *p.contentType;
      extra.push_back(std::move(e));
    }
    o["extra"] = std::move(extra);
  }
  return o;
}


// --- carried parts -----------------------------------------------------------------------

namespace {

// Two-way table between edit kinds and their JSON names, used by both the writer and the reader of
// carried edits.
constexpr std::pair<StructuralEdit::Kind, std::string_view> kEditKinds[] = {
    {StructuralEdit::Kind::InsertRows, "insertRows"}, {StructuralEdit::Kind::RemoveRows, "removeRows"},
    {StructuralEdit::Kind::MoveRows, "moveRows"},     {StructuralEdit::Kind::InsertCols, "insertCols"},
    {StructuralEdit::Kind::RemoveCols, "removeCols"}, {StructuralEdit::Kind::MoveCols, "moveCols"},
    {StructuralEdit::Kind::RenameSheet, "renameSheet"}, {StructuralEdit::Kind::RemoveSheet, "removeSheet"}};

// A missing or non-string field becomes "".
std::string field(const json::object& o, std::string_view key) { return std::string(stringField(o, key).value_or("")); }

json::array elementsJson(const std::vector<CarriedElement>& list) {
  json::array a;
  for (const auto& e : list) a.push_back(json::object{{"name", e.name}, {"xml", e.xml}});
  return a;
}

// A null pointer or a non-array gives an empty list. Entries need a string "xml"; a missing name
// becomes "".
std::vector<CarriedElement> elementsFromJson(const json::value* v) {
  std::vector<CarriedElement> out;
  if (!v || !v->is_array()) return out;
  for (const auto& e : v->get_array()) {
    if (e.is_object() && stringField(e.get_object(), "xml")) out.push_back({field(e.get_object(), "name"), field(e.get_object(), "xml")});
  }
  return out;
}

// A missing or non-number field becomes 0.
std::int32_t intField(const json::object& o, std::string_view key) {
  return static_cast<std::int32_t>(numberField(o, key).value_or(0));
}

}  // namespace

// Parts whose bytes are UTF-8 travel as text, others as Base64.
json::object toJson(const CarriedParts& c) {
  json::object parts;
  for (const auto& [path, p] : c.parts) {
    json::object o;
    // Valid UTF-8 is stored as readable text; any other bytes go to "base64". The reader tries
    // "text" first.
    if (utf8::isValid(p.bytes)) o["text"] = p.bytes;
    else o["base64"] = base64::encode(p.bytes);
    if (p.contentType) o["contentType"] = *p.contentType;
    if (!p.relType.empty()) o["relType"] = p.relType;
    if (!p.ownerSheet.empty()) o["ownerSheet"] = p.ownerSheet;
    parts[path] = std::move(o);
  }
  json::object sheets;
  for (const auto& [id, list] : c.sheets) sheets[id] = elementsJson(list);
  json::object vml;
  for (const auto& [id, list] : c.vml) vml[id] = elementsJson(list);
  json::array charts;
  for (const auto& s : c.chartSheets) {
    charts.push_back(json::object{{"name", s.name}, {"state", s.state}, {"path", s.path}, {"position", s.position}});
  }
  json::object names;
  for (const auto& [id, n] : c.sheetNames) names[id] = n;
  json::array edits;
  for (const auto& e : c.edits) {
    json::object o{{"sheetId", e.sheetId}, {"at", e.at}, {"count", e.count}};
    for (const auto& [k, name] : kEditKinds) {
      // An edit whose kind has no entry in kEditKinds is written without "kind".
      if (k == e.kind) o["kind"] = name;
    }
    // A landing of 0 is omitted; intField reads the missing value back as 0.
    if (e.landing) o["landing"] = e.landing;
    if (!e.newName.empty()) o["newName"] = e.newName;
    edits.push_back(std::move(o));
  }
  json::object hashes;
  for (const auto& [path, h] : c.pivotHashes) hashes[path] = h;
  return json::object{{"parts", std::move(parts)}, {"sheets", std::move(sheets)}, {"workbook", elementsJson(c.workbook)},
                      {"vml", std::move(vml)},
                      {"chartSheets", std::move(charts)}, {"sheetNames", std::move(names)}, {"edits", std::move(edits)},
                      {"pivotHashes", std::move(hashes)}};
}

std::optional<CarriedParts> carriedPartsFromJson(const json::value& v) {
  if (!v.is_object()) return std::nullopt;
  const auto& o = v.get_object();
  CarriedParts c;
  if (const auto* parts = o.if_contains("parts"); parts && parts->is_object()) {
    for (const auto& kv : parts->get_object()) {
      if (!kv.value().is_object()) continue;
      const auto& p = kv.value().get_object();
      CarriedPart part;
      // "text" takes precedence over "base64". A part with neither one readable is skipped, not
      // failed.
      if (auto t = stringField(p, "text")) part.bytes = std::string(*t);
      else if (auto b = stringField(p, "base64"); b && base64::decode(*b)) part.bytes = *base64::decode(*b);
      else continue;  // a part that cannot be read cannot be written back
      if (auto t = stringField(p, "contentType")) part.contentType = std::string(*t);
      part.relType = field(p, "relType");
      part.ownerSheet = field(p, "ownerSheet");
      c.parts[std::string(kv.key())] = std::move(part);
    }
  }
  if (const auto* sheets = o.if_contains("sheets"); sheets && sheets->is_object()) {
    for (const auto& kv : sheets->get_object()) {
      // Sheets whose element lists end up empty are not stored at all.
      if (auto list = elementsFromJson(&kv.value()); !list.empty()) c.sheets[std::string(kv.key())] = std::move(list);
    }
  }
  if (const auto* vml = o.if_contains("vml"); vml && vml->is_object()) {
    for (const auto& kv : vml->get_object()) {
      if (auto list = elementsFromJson(&kv.value()); !list.empty()) c.vml[std::string(kv.key())] = std::move(list);
    }
  }
  c.workbook = elementsFromJson(o.if_contains("workbook"));
  if (const auto* charts = o.if_contains("chartSheets"); charts && charts->is_array()) {
    for (const auto& e : charts->get_array()) {
      if (!e.is_object()) continue;
      const auto& s = e.get_object();
      // A negative or missing position becomes 0 before the cast to size_t.
      c.chartSheets.push_back({field(s, "name"), field(s, "state"), field(s, "path"),
                               static_cast<std::size_t>(std::max(0.0, numberField(s, "position").value_or(0)))});
    }
  }
  if (const auto* names = o.if_contains("sheetNames"); names && names->is_object()) {
    for (const auto& kv : names->get_object()) {
      if (kv.value().is_string()) c.sheetNames[std::string(kv.key())] = std::string(kv.value().get_string());
    }
  }
  if (const auto* edits = o.if_contains("edits"); edits && edits->is_array()) {
    for (const auto& e : edits->get_array()) {
      if (!e.is_object()) continue;
      const auto& r = e.get_object();
      StructuralEdit edit;
      const auto kind = stringField(r, "kind");
      bool known = false;
      for (const auto& [k, name] : kEditKinds) {
        if (kind && *kind == name) edit.kind = k, known = true;
      }
      // One edit with a missing or unknown kind rejects the whole carried object, not just that
      // edit.
      if (!known) return std::nullopt;  // an edit that cannot be replayed leaves the references unknown
      edit.sheetId = field(r, "sheetId");
      edit.at = intField(r, "at");
      edit.count = intField(r, "count");
      edit.landing = intField(r, "landing");
      edit.newName = field(r, "newName");
      c.edits.push_back(std::move(edit));
    }
  }
  if (const auto* hashes = o.if_contains("pivotHashes"); hashes && hashes->is_object()) {
    for (const auto& kv : hashes->get_object()) {
      // Only numbers from 0 to 4294967295 are kept, so they fit a uint32. Any other value is
      // dropped silently.
      if (auto n = asNumber(&kv.value()); n && *n >= 0 && *n <= 4294967295.0) c.pivotHashes[std::string(kv.key())] = static_cast<std::uint32_t>(*n);
    }
  }
  return c;
}

std::optional<Passthrough> passthroughFromJson(const json::object& record) {
  auto ver = numberField(record, "v");
  const auto* sheets = record.if_contains("sheets");
  // Only version 1 with an object "sheets" is read. Anything else makes the whole record unusable.
  if (!ver || *ver != 1 || !sheets || !sheets->is_object()) return std::nullopt;
  Passthrough p;
  p.sheets = sheets->get_object();
  for (const auto& kv : record) {
    // Every key except the four handled below goes to rest, so unknown keys are written back.
    if (kv.key() != "v" && kv.key() != "sheets" && kv.key() != "workbook" && kv.key() != "carried") p.rest[kv.key()] = kv.value();
  }
  if (const auto* c = record.if_contains("carried")) {
    // Unreadable, it stays as it came rather than be lost.
    if (!(p.carried = carriedPartsFromJson(*c))) p.rest["carried"] = *c;
  }
  if (const auto* w = record.if_contains("workbook")) {
    if (!w->is_object()) {
      p.rest["workbook"] = *w;
    } else {
      json::object wb = w->get_object();
      if (const auto* v = wb.if_contains("vba")) {
        if ((p.vba = vbaProjectFromJson(*v))) wb.stable_erase("vba");
      }
      // A workbook holding only a readable "vba" becomes nothing, because toJson rebuilds it from
      // vba. For example, {"vba":{...}} gives workbook = nullopt with vba set, while {} with no
      // vba stays an empty object and is written back.
      if (!wb.empty() || !p.vba) p.workbook = std::move(wb);
    }
  }
  return p;
}

json::object toJson(const Passthrough& record) {
  // Keys go in this order: "v", "sheets", then rest, workbook and carried. A key in rest with the
  // same name as a later one is overwritten by it.
  json::object o{{"v", 1}, {"sheets", record.sheets}};
  for (const auto& kv : record.rest) o[kv.key()] = kv.value();
  if (record.workbook || record.vba) {
    json::object wb = record.workbook.value_or(json::object{});
    if (record.vba) wb["vba"] = toJson(*record.vba);
    o["workbook"] = std::move(wb);
  }
  if (record.carried) o["carried"] = toJson(*record.carried);
  return o;
}

std::optional<Passthrough> parsePassthroughText(std::string_view text) {
  auto o = parseObject(text);
  // Text that is not an object, or a record that fails the version or sheets check, gives nothing.
  return o ? passthroughFromJson(*o) : std::nullopt;
}

json::object parsePageSetupEditsText(std::string_view text) {
  auto o = parseObject(text);
  // Any parse failure gives an empty edits object rather than an error.
  return o ? editsFromJson(*o) : json::object{};
}

// --- the resources list ----------------------------------------------------------------------

void SideRecords::read(const json::array& resources) {
  *this = SideRecords{};
  // Marks kinds already read, so a second record with the same name is kept verbatim instead of
  // replacing the first.
  bool seen[KindCount] = {};
  for (const auto& r : resources) {
    Slot slot;
    // Each entry starts as verbatim and stays so unless its kind is parsed successfully below.
    slot.verbatim = r;
    const auto* o = r.if_object();
    // Both "name" and "data" must be strings; otherwise the entry is kept verbatim.
    const auto name = o ? stringField(*o, "name") : std::nullopt;
    const auto data = o ? stringField(*o, "data") : std::nullopt;
    const int kind = name ? kindOf(*name) : -1;
    // Known records are read once each: a repeated or unreadable one stays verbatim.
    std::optional<json::object> parsed;
    if (kind >= 0 && !seen[kind] && data) parsed = parseObject(*data);
    if (parsed) {
      bool ok = true;
      switch (kind) {
        case Names:
          // Always succeeds, because namesFromJson never returns nothing.
          definedNames = *namesFromJson(*parsed);
          break;
        case Validations:
          if (auto v = rulesBySheet<DataValidation>(*parsed, [](const json::object& x) { return dataValidationFromJson(x); })) {
            // A failed Validations or Formats parse leaves ok false. seen stays unset, so a later
            // record of the same name can still be read.
            validations = std::move(*v);
          } else {
            ok = false;
          }
          break;
        case Formats:
          if (auto v = rulesBySheet<ConditionalFormat>(*parsed, [](const json::object& x) { return conditionalFormatFromJson(x); })) {
            conditionalFormats = std::move(*v);
          } else {
            ok = false;
          }
          break;
        case Notes:
          // Notes, drawings and page setup are kept as the parsed object with no further checks.
          notes = std::move(*parsed);
          break;
        case Drawings:
          drawings = std::move(*parsed);
          break;
        case PageSetup:
          pageSetup = std::move(*parsed);
          break;
        case Edits:
          pageSetupEdits = editsFromJson(*parsed);
          break;
        case PassthroughKind:
          // A failed passthrough parse leaves passthrough empty and the entry verbatim.
          passthrough = passthroughFromJson(*parsed);
          ok = passthrough.has_value();
          break;
        case Filters:
          // Filters and tables that fail to convert are dropped one by one; the record still
          // counts as read.
          for (const auto& kv : *parsed) {
            if (!kv.value().is_object()) continue;
            if (auto f = sheetFilterFromJson(kv.value().get_object())) filters[std::string(kv.key())] = std::move(*f);
          }
          break;
        case Tables:
          if (const auto* list = parsed->if_contains("tables"); list && list->is_array()) {
            for (const auto& v : list->get_array()) {
              if (v.is_object()) {
                if (auto t = tableFromJson(v.get_object())) tables.push_back(std::move(*t));
              }
            }
          }
          break;
        default:
          ok = false;
      }
      if (ok) {
        seen[kind] = true;
        slot.kind = kind;
        // The slot now only records where its kind goes. Its content comes from the typed member
        // when written.
        slot.verbatim = nullptr;
      }
    }
    order_.push_back(std::move(slot));
  }
}

// A kind that parsed to an empty value counts as absent. For example, notes read as "{}" take a
// slot but write emits nothing for it.
bool SideRecords::present(int kind) const {
  switch (kind) {
    case Names: return !definedNames.empty();
    case Validations: return !validations.empty();
    case Formats: return !conditionalFormats.empty();
    case Notes: return !notes.empty();
    case Drawings: return !drawings.empty();
    case PageSetup: return pageSetup.has_value();
    case Edits: return !pageSetupEdits.empty();
    case PassthroughKind: return passthrough.has_value();
    case Filters: return !filters.empty();
    case Tables: return !tables.empty();
    default: return false;
  }
}

// PageSetup and PassthroughKind dereference their optionals, so callers must check present first,
// as write does.
std::string SideRecords::dataText(int kind) const {
  switch (kind) {
    case Names: return json::serialize(namesJson(definedNames));
    case Validations: return json::serialize(rulesJson(validations));
    case Formats: return json::serialize(rulesJson(conditionalFormats));
    case Notes: return json::serialize(notes);
    case Drawings: return json::serialize(drawings);
    case PageSetup: return json::serialize(*pageSetup);
    case Edits: return json::serialize(pageSetupEdits);
    case PassthroughKind: return json::serialize(toJson(*passthrough));
    case Filters: {
      json::object o;
      for (const auto& [sheetId, f] : filters) o[sheetId] = toJson(f);
      return json::serialize(o);
    }
    case Tables: {
      json::array list;
      for (const auto& t : tables) list.push_back(toJson(t));
      return json::serialize(json::object{{"tables", std::move(list)}});
    }
    default: return {};
  }
}

json::array SideRecords::write() const {
  json::array out;
  bool written[KindCount] = {};
  // Writes each kind at most once and only when present. This is why a slot whose member was
  // cleared after read disappears from the output.
  auto emit = [&](int kind) {
    if (written[kind] || !present(kind)) return;
    written[kind] = true;
    out.push_back(json::object{{"name", kNames[static_cast<std::size_t>(kind)]}, {"data", dataText(kind)}});
  };
  for (const auto& slot : order_) {
    // Verbatim entries, including repeated or unreadable copies of known names, go out exactly as
    // they were read.
    if (slot.kind == Verbatim) out.push_back(slot.verbatim);
    else emit(slot.kind);
  }
  // Records set since the read, in the order an import gives them.
  for (int kind : {Notes, Names, Validations, Formats, PageSetup, PassthroughKind, Drawings, Edits, Filters, Tables}) emit(kind);
  return out;
}

void SideRecords::dropUnusable() {
  // An empty passthrough is cleared, so present, and therefore write, skips it.
  if (passthrough && passthrough->empty()) passthrough.reset();
  // Verbatim copies are removed only for the passthrough and page-setup-edits names; other
  // unreadable records still round-trip. Typed slots stay in order_, and write skips them once
  // their member is absent.
  std::erase_if(order_, [](const Slot& s) {
    if (s.kind != Verbatim) return false;
    const auto* o = s.verbatim.if_object();
    const auto name = o ? stringField(*o, "name") : std::nullopt;
    return name && (*name == kPassthroughResource || *name == kPageSetupEditsResource);
  });
}

}  // namespace telvo::kit
