#pragma once
// A small pull tokenizer for SpreadsheetML. It reads from a buffer that a
// byte source refills, so a worksheet of any size is parsed in constant
// memory. No DTD, no entities beyond the five predefined ones and character
// references; a document type declaration is an error. Token views stay
// valid until the next call to next().

#include "excel/limits.hpp"
#include "excel/zip_package.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace telvo::excel::detail {

struct XmlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class XmlToken : std::uint8_t { Start, End, Text, Eof };

/// Local part of a qualified name ("x:c" → "c").
inline std::string_view localName(std::string_view q) {
  const auto p = q.find(':');
  return p == std::string_view::npos ? q : q.substr(p + 1);
}

/// Appends `raw` with entity and character references decoded.
void appendUnescaped(std::string& out, std::string_view raw);
inline std::string unescapeXml(std::string_view raw) {
  std::string s;
  appendUnescaped(s, raw);
  return s;
}

/// Iterates the attributes of a start tag.
class AttrIter {
 public:
  explicit AttrIter(std::string_view raw) : s_(raw) {}
  /// Next attribute: qualified name and raw (still escaped) value.
  bool next(std::string_view& name, std::string_view& value);

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

/// The raw value of attribute `local` (prefix ignored), if present.
bool findAttr(std::string_view raw, std::string_view local, std::string_view& value);
/// Decoded value (empty when absent).
std::string attr(std::string_view raw, std::string_view local);

class XmlScanner {
 public:
  /// Over a whole document in memory.
  explicit XmlScanner(std::string_view text) : view_(text) {}
  /// Over a source read in chunks.
  explicit XmlScanner(ByteSource* source, std::size_t maxToken = limits::kMaxXmlToken) : source_(source), maxToken_(maxToken) {}

  /// Next token. Start: name() and attrs(), selfClosing(); End: name(); Text: raw text (CDATA content raw too).
  XmlToken next();
  std::string_view name() const { return name_; }
  std::string_view attrs() const { return attrs_; }
  bool selfClosing() const { return selfClosing_; }
  /// Raw text of a Text token; isCdata() tells whether it needs no unescaping.
  std::string_view text() const { return text_; }
  bool isCdata() const { return cdata_; }
  /// Element depth after the current token (the root's content is depth 1).
  int depth() const { return depth_; }
  /// Byte offset in the document of the next unread byte (at an error: where the bad token starts).
  std::uint64_t offset() const { return consumed_ + pos_; }

  /// Fast path for the commonest worksheet cell: right after a `<c …>` start
  /// tag, `<v>text</v></c>` with nothing else. On a match the cell is consumed
  /// and `value` is the raw text (valid until the next call); otherwise
  /// nothing is consumed.
  bool simpleCellValue(std::string_view& value);

  /// Skips to the end of the element whose start tag was just returned.
  void skipElement();
  /// Collects the decoded text of the element just started (all nested text).
  std::string elementText();
  /// The element whose start tag was just returned, byte for byte from its
  /// `<` to the end of its end tag, consumed. Works over a chunked source too:
  /// the window keeps the bytes until they are copied out.
  std::string captureElement();

 private:
  bool fill();  // more bytes into the window; false at the end
  std::size_t find(char c, std::size_t from);
  std::size_t find(std::string_view s, std::size_t from);
  bool readDeclaration();  // <?, <!-- or <![CDATA[ at pos_; true when it read a CDATA text token

  std::string_view view_;
  std::string buf_;
  ByteSource* source_ = nullptr;
  std::size_t maxToken_ = 0;
  bool eof_ = false;
  std::size_t pos_ = 0;
  std::uint64_t consumed_ = 0;  // bytes dropped from the window's front
  std::string_view name_, attrs_, text_;
  std::size_t tagStart_ = 0;       // window index of the last start tag's `<`
  std::string* capture_ = nullptr;  // while capturing: bytes dropped from the window are appended here
  std::size_t captureFrom_ = 0;
  bool selfClosing_ = false, cdata_ = false, pendingEnd_ = false;
  int depth_ = 0;
};

}  // namespace telvo::excel::detail
