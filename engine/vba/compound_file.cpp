// The Compound File Binary container: header, FAT (with its DIFAT), mini
// FAT, directory tree and stream chains. Every index read from the file is
// checked before use; chains that loop fail instead of spinning.

#include "vba/detail.hpp"
#include "vba/texts.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>

namespace telvo::vba::detail {

namespace {

constexpr std::string_view kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Values from here up mark sectors (FAT, DIFAT, end, free), never data.
constexpr std::uint32_t kFirstSpecial = 0xFFFFFFFA;
constexpr std::size_t kHeaderSize = 512;
constexpr std::size_t kEntrySize = 128;
constexpr std::uint8_t kStorage = 1, kStream = 2, kRoot = 5;

enum : std::uint8_t { Unknown = 0, Walking = 1, Ends = 2, Loops = 3 };

std::string utf16Name(std::string_view raw) {
  icu::UnicodeString s;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    const char16_t c = u16(raw, i);
    if (c == 0) break;
    s.append(c);
  }
  std::string out;
  s.toUTF8String(out);
  return out;
}

}  // namespace

void fail(std::string_view message, std::string detail) { throw Failure{message, std::move(detail)}; }

std::string foldKey(std::string_view utf8) {
  std::string out;
  // Upper case without a language, as Compound File names compare: "ı" and "i" both become "I".
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

CompoundFile::CompoundFile(std::string_view bytes, const Limits& limits) : bytes_(bytes), limits_(limits) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, kSignature.size()) != kSignature) {
    fail(texts::kNoSignature, "header: " + std::to_string(bytes.size()) + " bytes");
  }
  const std::uint16_t sectorShift = u16(bytes, 30), miniShift = u16(bytes, 32);
  // Real files use 512 or 4096; anything far off would make sector arithmetic meaningless.
  if (sectorShift < 7 || sectorShift > 16 || miniShift < 2 || miniShift > sectorShift) {
    fail(texts::kBadSectorSize, "sector shift " + std::to_string(sectorShift) + ", mini " + std::to_string(miniShift));
  }
  sectorSize_ = 1u << sectorShift;
  miniSectorSize_ = 1u << miniShift;
  const std::uint32_t firstDir = u32(bytes, 48);
  miniCutoff_ = u32(bytes, 56);
  const std::uint32_t firstMiniFat = u32(bytes, 60), miniFatCount = u32(bytes, 64);
  std::uint32_t difat = u32(bytes, 68), difatCount = u32(bytes, 72);

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  std::vector<std::uint32_t> fatSectors;
  for (std::size_t i = 0; i < 109; ++i) {
    const auto s = u32(bytes, 76 + 4 * i);
    if (s < kFirstSpecial) fatSectors.push_back(s);
  }
  std::unordered_set<std::uint32_t> seen;
  std::string scratch;
  const std::size_t perSector = sectorSize_ / 4;
  while (difatCount > 0 && difat != kEndOfChain && difat != kFree) {
    if (!seen.insert(difat).second) fail(texts::kChainLoop, "DIFAT sector " + std::to_string(difat));
    const auto data = sector(difat, scratch);
    for (std::size_t i = 0; i + 1 < perSector; ++i) {
      const auto s = u32(data, 4 * i);
      if (s < kFirstSpecial) fatSectors.push_back(s);
    }
    difat = u32(data, 4 * (perSector - 1));
    --difatCount;
    // The FAT these sectors name is read within the stream budget; a list far beyond it fails here.
    if (fatSectors.size() > limits_.streamBytes / sectorSize_) fail(texts::kTooLarge, "FAT sectors: " + std::to_string(fatSectors.size()));
  }
  for (const auto s : fatSectors) {
    spend(sectorSize_);
    const auto data = sector(s, scratch);
    for (std::size_t i = 0; i < perSector; ++i) fat_.push_back(u32(data, 4 * i));
  }
  fatState_.assign(fat_.size(), Unknown);

  // The directory: every entry of every sector of its chain.
  const auto dir = readChain(firstDir, std::uint64_t{fat_.size()} * sectorSize_);
  for (std::size_t at = 0; at + kEntrySize <= dir.size(); at += kEntrySize) {
    const std::string_view raw(dir.data() + at, kEntrySize);
    Entry e;
    const std::size_t nameBytes = std::min<std::size_t>(u16(raw, 64), 64);
    e.name = utf16Name(raw.substr(0, nameBytes));
    e.type = static_cast<std::uint8_t>(raw[66]);
    e.left = u32(raw, 68);
    e.right = u32(raw, 72);
    e.child = u32(raw, 76);
    e.start = u32(raw, 116);
    e.size = u32(raw, 120);
    entries_.push_back(std::move(e));
  }
  if (entries_.empty() || entries_[0].type != kRoot) fail(texts::kNoRoot, "directory entry 0");

  // The mini stream lives in the root's chain; its table in the mini FAT chain.
  miniStream_ = readChain(entries_[0].start, entries_[0].size);
  if (miniFatCount > 0) {
    const auto table = readChain(firstMiniFat, std::uint64_t{miniFatCount} * sectorSize_);
    for (std::size_t i = 0; i + 4 <= table.size(); i += 4) miniFat_.push_back(u32(table, i));
  }
  miniFatState_.assign(miniFat_.size(), Unknown);
  walk(entries_[0].child);
}

void CompoundFile::spend(std::uint64_t n) {
  if (n > limits_.streamBytes - std::min(spent_, limits_.streamBytes)) {
    fail(texts::kTooLarge, "stream reads beyond " + std::to_string(limits_.streamBytes) + " bytes");
  }
  spent_ += static_cast<std::size_t>(n);
}

std::string_view CompoundFile::sector(std::uint32_t index, std::string& scratch) const {
  const std::uint64_t at = (std::uint64_t{index} + 1) * sectorSize_;
  if (at >= bytes_.size()) fail(texts::kOutsideFile, "sector " + std::to_string(index) + " at byte " + std::to_string(at));
  if (at + sectorSize_ <= bytes_.size()) return bytes_.substr(static_cast<std::size_t>(at), sectorSize_);
  // The file's last sector may be cut short: the rest reads as zeros.
  scratch.assign(bytes_.substr(static_cast<std::size_t>(at)));
  scratch.resize(sectorSize_, '\0');
  return scratch;
}

void CompoundFile::checkChain(const std::vector<std::uint32_t>& table, std::vector<std::uint8_t>& state, std::uint32_t start) const {
  // Each table entry is resolved once, so checking every chain costs one pass over the table.
  std::vector<std::uint32_t> path;
  std::uint8_t result = Ends;
  for (std::uint32_t i = start; i < table.size(); i = table[i]) {
    if (state[i] == Ends) break;
    if (state[i] != Unknown) {
      result = Loops;
      break;
    }
    state[i] = Walking;
    path.push_back(i);
  }
  for (const auto i : path) state[i] = result;
  if (result == Loops) fail(texts::kChainLoop, "chain from sector " + std::to_string(start));
}

std::string CompoundFile::readChain(std::uint32_t start, std::uint64_t size) {
  checkChain(fat_, fatState_, start);
  std::string out, scratch;
  for (std::uint32_t i = start; i < fat_.size() && out.size() < size; i = fat_[i]) {
    const auto want = std::min<std::uint64_t>(sectorSize_, size - out.size());
    spend(want);
    out.append(sector(i, scratch).substr(0, static_cast<std::size_t>(want)));
  }
  return out;
}

std::string CompoundFile::readMiniChain(std::uint32_t start, std::uint64_t size) {
  checkChain(miniFat_, miniFatState_, start);
  std::string out;
  for (std::uint32_t i = start; i < miniFat_.size() && out.size() < size; i = miniFat_[i]) {
    const std::uint64_t at = std::uint64_t{i} * miniSectorSize_;
    if (at >= miniStream_.size()) fail(texts::kOutsideFile, "mini sector " + std::to_string(i));
    const auto want = std::min<std::uint64_t>(miniSectorSize_, size - out.size());
    spend(want);
    const auto piece = std::string_view(miniStream_).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(want));
    out.append(piece);
    out.append(static_cast<std::size_t>(want) - piece.size(), '\0');
  }
  return out;
}

void CompoundFile::walk(std::uint32_t first) {
  // Iterative, each entry once: sibling links that form a cycle still end.
  std::vector<bool> visited(entries_.size(), false);
  std::vector<std::pair<std::uint32_t, std::string>> todo{{first, std::string()}};
  while (!todo.empty()) {
    auto [index, path] = std::move(todo.back());
    todo.pop_back();
    if (index == kNoStream || index >= entries_.size() || visited[index]) continue;
    visited[index] = true;
    const auto& e = entries_[index];
    std::string full = path.empty() ? e.name : path + "/" + e.name;
    if (e.type == kStream) {
      byKey_.emplace(foldKey(full), index);
      paths_.push_back(full);
    } else if (e.type == kStorage) {
      todo.emplace_back(e.child, full);
    }
    todo.emplace_back(e.right, path);
    todo.emplace_back(e.left, std::move(path));
  }
}

std::optional<std::string> CompoundFile::stream(std::string_view path) {
  const auto it = byKey_.find(foldKey(path));
  if (it == byKey_.end()) return std::nullopt;
  const auto& e = entries_[it->second];
  return e.size < miniCutoff_ ? readMiniChain(e.start, e.size) : readChain(e.start, e.size);
}

}  // namespace telvo::vba::detail
