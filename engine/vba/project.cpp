// The project: the `dir` stream's module records, the `PROJECT` stream's
// module kinds, and each module's source text decoded from its code page.

#include "base/base64.hpp"
#include "vba/detail.hpp"
#include "vba/texts.hpp"

#include <boost/json.hpp>
#include <unicode/coll.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace telvo::vba {

namespace {

using detail::u16;
using detail::u32;

// Record ids of the dir stream that the reader uses.
enum : std::uint16_t {
  // Only these ids are handled in readDir; every other record is skipped by its declared size.
  kCodePage = 0x0003,
  kVersion = 0x0009,
  kTerminator = 0x0010,
  kModuleName = 0x0019,
  kModuleStreamName = 0x001A,
  kModuleEnd = 0x002B,
  kModuleOffset = 0x0031,
  kModuleStreamNameUnicode = 0x0032,
  kModuleNameUnicode = 0x0047,
};

// Collects the records of one module between its name record and its end record. A module reaches
// DirInfo only when it has a name, a stream name and an offset at that end record.
struct ModuleRecord {
  std::string name;         ///< bytes in the code page
  std::string unicodeName;  ///< UTF-16LE
  std::string streamName;   ///< bytes in the code page, or UTF-8 once the UTF-16 form replaced it
  // Once set, later code-page stream-name records are ignored, so the UTF-16 form wins whichever
  // order the two records come in.
  bool streamIsUnicode = false;
  // Where the compressed source starts inside the module's stream, skipping the bytes before it.
  std::optional<std::uint32_t> offset;
  bool hasName = false, hasStream = false;
};

// The code page stays 1252 unless a code page record with at least 2 bytes of data appears.
struct DirInfo {
  std::uint16_t codePage = 1252;
  std::vector<ModuleRecord> modules;
};

// Reads little-endian 16-bit units in pairs; an odd trailing byte is dropped, so 5 bytes give 2
// units.
std::string utf16ToUtf8(std::string_view raw) {
  icu::UnicodeString s;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) s.append(static_cast<char16_t>(u16(raw, i)));
  std::string out;
  s.toUTF8String(out);
  return out;
}

// Walks records of a 2-byte id, a 4-byte size and the data, until the terminator or until fewer
// than 6 bytes remain.
DirInfo readDir(std::string_view dir) {
  DirInfo info;
  std::optional<ModuleRecord> current;
  std::size_t pos = 0;
  while (pos + 6 <= dir.size()) {
    const std::uint16_t id = u16(dir, pos);
    const std::uint32_t declared = u32(dir, pos + 2);
    pos += 6;
    if (id == kTerminator) break;
    // The version record's size field says 4, but 6 bytes of data follow.
    const std::size_t size = id == kVersion ? 6 : declared;
    // Data is clamped to what is left, and an oversized record moves pos to the end, which ends
    // the loop. Example: 10 bytes left and a declared size of 100 give 10 bytes of data and pos =
    // dir.size().
    const auto data = dir.substr(pos, std::min<std::size_t>(size, dir.size() - pos));
    pos = size > dir.size() - pos ? dir.size() : pos + size;
    switch (id) {
      case kCodePage:
        if (data.size() >= 2) info.codePage = u16(data, 0);
        break;
      case kModuleName:
        // A new name record starts a fresh module and drops any earlier one that never reached its
        // end record.
        current = ModuleRecord{};
        current->name = std::string(data);
        current->hasName = true;
        break;
      case kModuleNameUnicode:
        if (current) current->unicodeName = std::string(data);
        break;
      case kModuleStreamName:
        if (current && !current->streamIsUnicode) {
          current->streamName = std::string(data);
          current->hasStream = true;
        }
        break;
      case kModuleStreamNameUnicode:
        if (current) {
          current->streamName = utf16ToUtf8(data);
          current->streamIsUnicode = true;
          current->hasStream = true;
        }
        break;
      case kModuleOffset:
        // An offset record shorter than 4 bytes leaves the offset unset, so the module is dropped
        // at its end record.
        if (current && data.size() >= 4) current->offset = u32(data, 0);
        break;
      case kModuleEnd:
        if (current && current->hasName && current->hasStream && current->offset) info.modules.push_back(std::move(*current));
        current.reset();
        break;
      default:
        break;
    }
  }
  return info;
}

/// Decodes text of a Windows code page to UTF-8; unknown code pages read as Windows-1252.
class Decoder {
 public:
  // Code page 65001 maps to ICU's "UTF-8" and any other number to "windows-N", e.g. 1254 gives
  // "windows-1254". If ICU cannot open that, windows-1252 is tried; if that also fails, conv_
  // stays null and operator() returns the bytes unchanged.
  explicit Decoder(std::uint16_t codePage) {
    const std::string name = codePage == 65001 ? "UTF-8" : "windows-" + std::to_string(codePage);
    UErrorCode status = U_ZERO_ERROR;
    conv_.reset(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !conv_) {
      status = U_ZERO_ERROR;
      conv_.reset(ucnv_open("windows-1252", &status));
    }
  }
  std::string operator()(std::string_view bytes) const {
    std::string out;
    if (!conv_) return std::string(bytes);
    // The same converter is reused for every stream, so state left from the previous call is
    // cleared first.
    ucnv_reset(conv_.get());
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s(bytes.data(), static_cast<std::int32_t>(bytes.size()), conv_.get(), status);
    s.toUTF8String(out);
    return out;
  }

 private:
  // Deleter that lets unique_ptr release the converter through ucnv_close.
  struct Close {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Close> conv_;
};

/// Module name → kind from the PROJECT stream's `Module=`, `Document=`, `Class=` and `BaseClass=` lines.
std::unordered_map<std::string, ModuleKind> readProjectKinds(std::string_view text) {
  static constexpr std::pair<std::string_view, ModuleKind> kKeys[] = {
      {"Module", ModuleKind::Standard}, {"Document", ModuleKind::Document}, {"Class", ModuleKind::Class}, {"BaseClass", ModuleKind::Form}};
  std::unordered_map<std::string, ModuleKind> kinds;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (const auto& [key, kind] : kKeys) {
      // The key must be followed directly by '=', so "ModuleX=a" matches no key. Example:
      // "Document=Sheet1/&H00000000" gives Sheet1, cut at the first '/' and trimmed of spaces and
      // tabs.
      if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') continue;
      auto name = line.substr(key.size() + 1);
      name = name.substr(0, name.find('/'));
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      // emplace keeps the first kind seen for a name; later lines with the same name are ignored.
      kinds.emplace(std::string(name), kind);
    }
  }
  return kinds;
}

// Compares the first 13 characters, folding only ASCII A–Z, so a line with leading spaces does not
// match.
bool startsWithAttribute(std::string_view line) {
  static constexpr std::string_view kPrefix = "attribute vb_";
  if (line.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPrefix[i]) return false;
  }
  return true;
}

/// Source lines without the `Attribute VB_` ones, joined with LF, blank lines trimmed at both ends.
std::string cleanCode(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  // Using <= handles the text after the last LF, even when it is empty. Empty input yields one
  // empty line, which the trim below turns into an empty result.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    auto line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!startsWithAttribute(line)) {
      out.append(line);
      out.push_back('\n');
    }
    if (last) break;
    start = end + 1;
  }
  // Only LF-only lines at either end are trimmed; lines holding spaces count as content. Example:
  // "\n\nx\n\n" gives "x".
  const auto first = out.find_first_not_of('\n');
  if (first == std::string::npos) return {};
  const auto lastChar = out.find_last_not_of('\n');
  return out.substr(first, lastChar - first + 1);
}

// Orders by kind value first, then by name under a Turkish-locale collator, or by UTF-8 byte order
// if the collator cannot be created. stable_sort keeps dir order for names that compare equal.
void sortModules(std::vector<Module>& modules) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale("tr"), status));
  if (U_FAILURE(status)) collator.reset();
  std::stable_sort(modules.begin(), modules.end(), [&](const Module& a, const Module& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (!collator) return a.name < b.name;
    UErrorCode s = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, s) == UCOL_LESS;
  });
}

Project readProject(std::string_view bytes, const Limits& limits) {
  detail::CompoundFile file(bytes, limits);
  const auto dirStream = file.stream("VBA/dir");
  if (!dirStream) detail::fail(texts::kNoDir, "streams: " + std::to_string(file.paths().size()));
  // One budget covers the dir stream and every module. Each call may use only what remains, and
  // decompress fails before its output passes that amount, so the subtraction cannot wrap.
  // Example: a 4 MiB limit and a 1 MiB dir leave 3 MiB for all modules.
  std::size_t budget = limits.decompressedBytes;
  auto decompress = [&](std::string_view data, std::size_t offset) {
    auto out = detail::decompress(data, offset, budget);
    budget -= out.size();
    return out;
  };
  // The whole dir stream is one container, so it starts at offset 0.
  const auto dir = readDir(decompress(*dirStream, 0));
  // The decoder can only be built here, because the code page comes from the dir stream.
  const Decoder decode(dir.codePage);

  std::unordered_map<std::string, ModuleKind> kinds;
  // The PROJECT stream is optional; without it every module keeps the kind that Module starts
  // with.
  if (const auto project = file.stream("PROJECT")) kinds = readProjectKinds(decode(*project));

  Project result;
  result.codePage = dir.codePage;
  for (const auto& record : dir.modules) {
    const std::string streamName = record.streamIsUnicode ? record.streamName : decode(record.streamName);
    const auto data = file.stream("VBA/" + streamName);
    // A module whose stream is absent is skipped rather than failing the project.
    if (!data) continue;
    Module m;
    const std::string byteName = decode(record.name);
    m.name = record.unicodeName.empty() ? byteName : utf16ToUtf8(record.unicodeName);
    // readDir only keeps records that have an offset, so dereferencing it here is valid. The
    // source is decompressed from that offset, decoded to UTF-8, then stripped of Attribute lines.
    m.code = cleanCode(decode(decompress(*data, *record.offset)));
    auto kind = kinds.find(m.name);
    // PROJECT lines may name the module in either form, so the code-page name is tried after the
    // chosen name.
    if (kind == kinds.end()) kind = kinds.find(byteName);
    if (kind != kinds.end()) m.kind = kind->second;
    result.modules.push_back(std::move(m));
  }
  sortModules(result.modules);
  return result;
}

}  // namespace

// Standard and any value not listed both give "standard".
std::string_view kindName(ModuleKind kind) {
  switch (kind) {
    case ModuleKind::Class: return "class";
    case ModuleKind::Form: return "form";
    case ModuleKind::Document: return "document";
    case ModuleKind::Standard: break;
  }
  return "standard";
}

// Maps each stream path to its bytes, sorted by path. For duplicate paths emplace keeps the first,
// and a path that yields no stream maps to an empty string.
Expected<std::map<std::string, std::string>> readCompoundFile(std::string_view bytes, const Limits& limits) {
  try {
    detail::CompoundFile file(bytes, limits);
    std::map<std::string, std::string> streams;
    for (const auto& path : file.paths()) streams.emplace(path, file.stream(path).value_or(std::string()));
    return streams;
  } catch (const detail::Failure& f) {
    return makeError("vba-damaged", std::string(f.message), f.detail);
  }
}

Expected<Project> readVbaProject(std::string_view bytes, const Limits& limits) {
  try {
    return readProject(bytes, limits);
  } catch (const detail::Failure& f) {
    return makeError("vba-damaged", std::string(f.message), f.detail);
  } catch (const std::bad_alloc&) {
    return makeError("vba-damaged", std::string(texts::kTooLarge), "out of memory");
  }
}

Expected<Project> readVbaProjectBase64(std::string_view text, const Limits& limits) {
  const auto bytes = base64::decode(text);
  // Text that is not valid base64 fails before any compound-file parsing.
  if (!bytes) return makeError("vba-damaged", std::string(texts::kNotBase64), "base64");
  return readVbaProject(*bytes, limits);
}

// Each module's kind is written as its kindName string.
boost::json::object toJson(const Project& project) {
  boost::json::array modules;
  for (const auto& m : project.modules) {
    modules.push_back(boost::json::object{{"name", m.name}, {"kind", kindName(m.kind)}, {"code", m.code}});
  }
  return {{"codePage", project.codePage}, {"modules", std::move(modules)}};
}

}  // namespace telvo::vba
