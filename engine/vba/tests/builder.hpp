#pragma once
// Builds small VBA projects for tests: the dir stream's records, compressed
// containers and a Compound File around named streams. Every stream goes to
// regular sectors (the mini stream cutoff is 0); the corpus files cover the
// mini stream.

#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvo::vba::test {

inline void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(s, static_cast<std::uint16_t>(v >> 16));
}
inline void set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

/// UTF-16LE of ASCII or of UTF-16 code units given as a u16string.
inline std::string utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) put16(out, static_cast<std::uint16_t>(c));
  return out;
}

/// A container of compressed chunks holding only literals (no copy tokens).
inline std::string compressLiterals(std::string_view data) {
  std::string out(1, '\x01');
  constexpr std::size_t kPerChunk = 3584;  // 3584 literals + 448 flag bytes fit a chunk
  for (std::size_t at = 0; at < data.size() || at == 0; at += kPerChunk) {
    const auto piece = data.substr(at, kPerChunk);
    std::string body;
    for (std::size_t i = 0; i < piece.size(); i += 8) {
      body.push_back('\0');
      body.append(piece.substr(i, 8));
    }
    put16(out, static_cast<std::uint16_t>(0xB000 | (body.size() + 2 - 3)));
    out += body;
    if (data.empty()) break;
  }
  return out;
}

/// A container of raw (uncompressed) chunks: 4096 bytes each, the last one shorter.
inline std::string compressRaw(std::string_view data) {
  std::string out(1, '\x01');
  for (std::size_t at = 0; at < data.size(); at += 4096) {
    put16(out, 0x3FFF);
    out.append(data.substr(at, 4096));
  }
  return out;
}

struct DirModule {
  std::string name;                 ///< bytes in the project's code page
  std::string unicodeName;          ///< UTF-16LE, or empty for no record
  std::string streamName;           ///< bytes
  std::string streamNameUnicode;    ///< UTF-16LE, or empty for no record
  std::uint32_t offset = 0;
  bool withOffset = true;
};

/// A dir stream (before compression): code page, a version record whose data is 6 bytes, the modules.
inline std::string dirStream(std::uint16_t codePage, const std::vector<DirModule>& modules) {
  std::string s;
  auto record = [&](std::uint16_t id, std::string_view data) {
    put16(s, id);
    put32(s, static_cast<std::uint32_t>(data.size()));
    s.append(data);
  };
  std::string v;
  put32(v, 1);
  record(0x0001, v);  // system kind
  std::string cp;
  put16(cp, codePage);
  record(0x0003, cp);
  record(0x0004, "VBAProject");
  // Version: the size field says 4, six bytes follow.
  put16(s, 0x0009);
  put32(s, 4);
  put32(s, 0x12345678);
  put16(s, 0x0009);
  std::string count;
  put16(count, static_cast<std::uint16_t>(modules.size()));
  record(0x000F, count);
  for (const auto& m : modules) {
    record(0x0019, m.name);
    if (!m.unicodeName.empty()) record(0x0047, m.unicodeName);
    record(0x001A, m.streamName);
    if (!m.streamNameUnicode.empty()) record(0x0032, m.streamNameUnicode);
    if (m.withOffset) {
      std::string off;
      put32(off, m.offset);
      record(0x0031, off);
    }
    record(0x0021, "");
    record(0x002B, "");
  }
  record(0x0010, "");
  return s;
}

/// A module stream: `offset` bytes standing for p-code, then the compressed source.
inline std::string moduleStream(std::string_view source, std::uint32_t offset) {
  return std::string(offset, '\x5A') + compressLiterals(source);
}

struct Stream {
  std::string path;  ///< UTF-8, "PROJECT" or "VBA/dir": one storage level at most
  std::string data;
};

/// Where things went in a built file, for tests that damage it.
struct Layout {
  std::size_t sectorSize = 512;
  std::uint32_t fatSectors = 0, dirStart = 0;
  std::vector<std::uint32_t> streamStart;  ///< by stream index
  std::size_t dirEntryOffset(std::size_t entry) const { return (dirStart + 1) * sectorSize + entry * 128; }
};

/// A Compound File holding the streams; directory entries: 0 root, then storages, then streams.
inline std::string compoundFile(const std::vector<Stream>& streams, unsigned sectorShift = 9, Layout* layout = nullptr) {
  const std::size_t ss = std::size_t{1} << sectorShift;
  struct Node {
    std::string name;
    std::uint8_t type;
    std::uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF, start = 0xFFFFFFFE, size = 0;
    int stream = -1;
  };
  std::vector<Node> nodes{{"Root Entry", 5}};
  std::vector<std::pair<std::string, std::uint32_t>> storages;
  // Children hang off their parent as a chain of right siblings.
  auto attach = [&](std::uint32_t parent, std::uint32_t child) {
    if (nodes[parent].child == 0xFFFFFFFF) {
      nodes[parent].child = child;
      return;
    }
    std::uint32_t at = nodes[parent].child;
    while (nodes[at].right != 0xFFFFFFFF) at = nodes[at].right;
    nodes[at].right = child;
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto& path = streams[i].path;
    std::uint32_t parent = 0;
    std::string leaf = path;
    if (const auto slash = path.find('/'); slash != std::string::npos) {
      const auto storage = path.substr(0, slash);
      leaf = path.substr(slash + 1);
      auto it = std::find_if(storages.begin(), storages.end(), [&](const auto& s) { return s.first == storage; });
      if (it == storages.end()) {
        nodes.push_back({storage, 1});
        const auto id = static_cast<std::uint32_t>(nodes.size() - 1);
        attach(0, id);
        storages.emplace_back(storage, id);
        parent = id;
      } else {
        parent = it->second;
      }
    }
    Node n{leaf, 2};
    n.stream = static_cast<int>(i);
    n.size = static_cast<std::uint32_t>(streams[i].data.size());
    nodes.push_back(n);
    attach(parent, static_cast<std::uint32_t>(nodes.size() - 1));
  }
  const std::size_t perSector = ss / 4;
  const std::size_t dirSectors = (nodes.size() * 128 + ss - 1) / ss;
  std::size_t dataSectors = 0;
  for (const auto& s : streams) dataSectors += (s.data.size() + ss - 1) / ss;
  std::size_t fatSectors = 1;
  while (fatSectors * perSector < fatSectors + dirSectors + dataSectors) ++fatSectors;
  const std::size_t total = fatSectors + dirSectors + dataSectors;

  std::vector<std::uint32_t> fat(fatSectors * perSector, 0xFFFFFFFF);
  for (std::size_t i = 0; i < fatSectors; ++i) fat[i] = 0xFFFFFFFD;
  auto chain = [&](std::size_t first, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) fat[first + i] = i + 1 < count ? static_cast<std::uint32_t>(first + i + 1) : 0xFFFFFFFE;
  };
  const std::size_t dirStart = fatSectors;
  chain(dirStart, dirSectors);
  std::size_t next = dirStart + dirSectors;
  std::string data;
  std::vector<std::uint32_t> starts(streams.size(), 0xFFFFFFFE);
  for (auto& n : nodes) {
    if (n.stream < 0) continue;
    const auto& bytes = streams[n.stream].data;
    const std::size_t count = (bytes.size() + ss - 1) / ss;
    if (count) {
      n.start = static_cast<std::uint32_t>(next);
      starts[n.stream] = n.start;
      chain(next, count);
      std::string padded = bytes;
      padded.resize(count * ss, '\0');
      data += padded;
      next += count;
    }
  }

  std::string out;
  out.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  out.append(16, '\0');
  put16(out, 0x003E);
  put16(out, sectorShift == 9 ? 3 : 4);
  put16(out, 0xFFFE);
  put16(out, static_cast<std::uint16_t>(sectorShift));
  put16(out, 6);
  out.append(6, '\0');
  put32(out, sectorShift == 9 ? 0 : static_cast<std::uint32_t>(dirSectors));
  put32(out, static_cast<std::uint32_t>(fatSectors));
  put32(out, static_cast<std::uint32_t>(dirStart));
  put32(out, 0);
  put32(out, 0);  // mini stream cutoff: every stream in regular sectors
  put32(out, 0xFFFFFFFE);
  put32(out, 0);
  put32(out, 0xFFFFFFFE);
  put32(out, 0);
  for (std::size_t i = 0; i < 109; ++i) put32(out, i < fatSectors ? static_cast<std::uint32_t>(i) : 0xFFFFFFFF);
  out.resize(ss, '\0');
  for (const auto v : fat) put32(out, v);
  std::string dir;
  for (const auto& n : nodes) {
    std::string e;
    const auto u = icu::UnicodeString::fromUTF8(n.name);
    const std::u16string name(u.getBuffer(), static_cast<std::size_t>(u.length()));
    e += utf16(name);
    e.resize(64, '\0');
    put16(e, static_cast<std::uint16_t>((name.size() + 1) * 2));
    e.push_back(static_cast<char>(n.type));
    e.push_back('\x01');
    put32(e, n.left);
    put32(e, n.right);
    put32(e, n.child);
    e.resize(116, '\0');
    put32(e, n.start);
    put32(e, n.size);
    put32(e, 0);
    dir += e;
  }
  dir.resize(dirSectors * ss, '\0');
  out += dir;
  out += data;
  if (layout) {
    layout->sectorSize = ss;
    layout->fatSectors = static_cast<std::uint32_t>(fatSectors);
    layout->dirStart = static_cast<std::uint32_t>(dirStart);
    layout->streamStart = starts;
  }
  (void)total;
  return out;
}

/// The FAT entry of a sector in a built file (the FAT starts at sector 0).
inline std::size_t fatEntryOffset(const Layout& l, std::uint32_t sector) { return l.sectorSize + 4 * std::size_t{sector}; }

}  // namespace telvo::vba::test
