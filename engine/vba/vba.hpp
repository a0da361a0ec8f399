#pragma once
// Reads the macros' source text out of a VBA project (xl/vbaProject.bin):
// the Compound File around it, the project's `dir` and `PROJECT` streams and
// the compressed module streams. Nothing is run and nothing else of the
// project (p-code, form designs, references) is read.

#include "base/expected.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::vba {

enum class ModuleKind : std::uint8_t { Standard, Class, Form, Document };

/// "standard", "class", "form" or "document".
std::string_view kindName(ModuleKind kind);

struct Module {
  std::string name;  ///< UTF-8; the Unicode name when the project has one
  ModuleKind kind = ModuleKind::Standard;
  /// Lines joined with LF, without `Attribute VB_` lines and without
  /// leading or trailing empty lines.
  std::string code;
};

struct Project {
  std::uint16_t codePage = 1252;
  /// Sorted by kind (standard, class, form, document), then by name in Turkish order.
  std::vector<Module> modules;
};

/// Limits that keep the work on hostile input bounded.
struct Limits {
  /// Bytes all stream reads of one project may copy together.
  std::size_t streamBytes = std::size_t{256} << 20;
  /// Bytes all decompressions of one project may produce together.
  std::size_t decompressedBytes = std::size_t{64} << 20;
};

/// The streams of a Compound File by full path ("VBA/dir", "PROJECT").
/// Fails with the Turkish message of what is wrong with the file.
Expected<std::map<std::string, std::string>> readCompoundFile(std::string_view bytes, const Limits& limits = {});

/// Decompresses an MS-OVBA compressed container starting at `offset`;
/// `maxOutput` bounds what it may produce (more fails as too large).
Expected<std::string> decompressVba(std::string_view bytes, std::size_t offset = 0,
                                    std::size_t maxOutput = std::size_t{64} << 20);

/// The modules of a vbaProject.bin. Never throws; a damaged project fails
/// with one Turkish message. A module whose stream is missing is left out.
Expected<Project> readVbaProject(std::string_view bytes, const Limits& limits = {});

/// The same for the project as the passthrough record keeps it, in Base64.
Expected<Project> readVbaProjectBase64(std::string_view text, const Limits& limits = {});

/// {codePage, modules: [{name, kind, code}]}.
boost::json::object toJson(const Project& project);

}  // namespace telvo::vba
