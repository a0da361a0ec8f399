#pragma once
// A rewriter of XML text that keeps every byte it is not asked to change:
// elements are walked recursively, a handler may rewrite a start tag's
// attribute values, a text node, or drop a whole element. Used on carried
// parts and elements, whose unknown content must survive as written.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::excel::detail {

/// One element as found: its spans in the text being rewritten.
struct XmlElement {
  std::string_view qname, local;
  std::string_view startTag;  ///< "<x:a b="1">" (or "<x:a/>")
  std::string_view content;   ///< between start and end tags; empty when self-closing
  std::string_view whole;     ///< from "<" of the start tag to ">" of the end tag
  bool selfClosing = false;
};

/// The decoded value of attribute `local` (prefix ignored) of a start tag.
std::optional<std::string> tagAttr(std::string_view startTag, std::string_view local);
/// The start tag with attribute `local` set to `value` (escaped here); the
/// tag is returned as it was when the attribute is missing.
std::string withTagAttr(std::string_view startTag, std::string_view local, std::string_view value);

/// What a handler decides for an element.
struct XmlRewriter {
  /// Called for every element, outermost first, with the local names of its
  /// ancestors. Returns the element's replacement: nothing to drop it, or the
  /// text to write; `recurse` gives the element with its content rewritten
  /// (start tag `tag` in place of the original).
  using Recurse = std::function<std::string(std::string tag)>;
  std::function<std::optional<std::string>(const XmlElement&, const std::vector<std::string_view>& parents, const Recurse&)>
      element;
  /// Called for text nodes (decoded); returns the new text, or nothing to keep the bytes.
  std::function<std::optional<std::string>(std::string_view text, const std::vector<std::string_view>& parents)> text;
};

struct XmlRewriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Runs the rewriter over a document or fragment. Throws XmlRewriteError on
/// text it cannot walk (unterminated tags, nesting deeper than 256).
std::string rewriteXml(std::string_view xml, const XmlRewriter& r);

/// The element's content: the decoded text of the first child element named
/// `local`, or nothing.
std::optional<std::string> childText(std::string_view content, std::string_view local);

}  // namespace telvo::excel::detail
