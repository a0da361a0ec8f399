/*
 * Walks XML text by hand and rebuilds it, copying every byte that no handler replaces. rewriteXml
 * gives the text to a Walker. Its content() copies comments, CDATA, declarations and processing
 * instructions verbatim, passes text to the text handler and hands each element to element().
 * element() finds the matching end tag by counting nesting, then calls the element handler with a
 * recurse callback that rewrites the content with the element's local name pushed on parents_.
 */
#include "excel/xml_rewrite.hpp"

#include "excel/ooxml.hpp"
#include "excel/xml_scan.hpp"

namespace telvo::excel::detail {

namespace {

// Ancestor count at which element() throws; it also bounds the mutual recursion of content() and
// element().
constexpr int kMaxDepth = 256;

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// End of a start or end tag beginning at `i` ('<'), past its '>'; quotes respected.
std::size_t tagEnd(std::string_view s, std::size_t i) {
  // Non-zero inside a quoted value, so a '>' there does not end the tag: <a b="x>y"> ends after
  // its last '>'.
  char quote = 0;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    const char c = s[k];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return k + 1;
    }
  }
  throw XmlRewriteError("unterminated tag");
}

std::size_t skipPast(std::string_view s, std::size_t i, std::string_view end) {
  const auto k = s.find(end, i);
  if (k == std::string_view::npos) throw XmlRewriteError("unterminated markup");
  return k + end.size();
}

class Walker {
 public:
  Walker(std::string_view xml, const XmlRewriter& r) : s_(xml), r_(r) {}

  // Rewrites s_[from, to) (content of one element, or the whole document).
  std::string content(std::size_t from, std::size_t to) {
    std::string out;
    std::size_t i = from;
    while (i < to) {
      const auto lt = s_.find('<', i);
      // A '<' past `to` belongs to the caller's end tag, so text stops at `to`.
      const std::size_t textEnd = lt == std::string_view::npos || lt > to ? to : lt;
      if (textEnd > i) {
        text(s_.substr(i, textEnd - i), out);
        i = textEnd;
        continue;
      }
      if (s_.compare(i, 4, "<!--") == 0) {
        const auto e = skipPast(s_, i, "-->");
        out.append(s_.substr(i, e - i));
        i = e;
      } else if (s_.compare(i, 9, "<![CDATA[") == 0) {
        const auto e = skipPast(s_, i, "]]>");
        out.append(s_.substr(i, e - i));
        i = e;
      } else if (s_.compare(i, 2, "<?") == 0 || s_.compare(i, 2, "<!") == 0) {
        const auto e = tagEnd(s_, i);
        out.append(s_.substr(i, e - i));
        i = e;
      } else if (s_.compare(i, 2, "</") == 0) {
        // element() consumes each matching end tag, so one met here has no start tag in this
        // range.
        throw XmlRewriteError("unexpected end tag");
      } else {
        i = element(i, out);
      }
    }
    return out;
  }

 private:
  void text(std::string_view raw, std::string& out) {
    // Top-level text, and all text when there is no handler, is copied raw; a handler's result is
    // escaped, and nothing keeps the original bytes.
    if (r_.text && !parents_.empty()) {
      if (auto next = r_.text(unescapeXml(raw), parents_)) {
        escapeText(out, *next);
        return;
      }
    }
    out.append(raw);
  }

  // One element starting at `i`; appends its replacement and returns the index past it.
  std::size_t element(std::size_t i, std::string& out) {
    // parents_ holds only the ancestors whose content is being rewritten, so entering a 257th
    // level throws.
    if (static_cast<int>(parents_.size()) >= kMaxDepth) throw XmlRewriteError("nesting too deep");
    const std::size_t startEnd = tagEnd(s_, i);
    std::size_t n = i + 1;
    while (n < startEnd && !isNameEnd(s_[n])) ++n;
    XmlElement el;
    el.qname = s_.substr(i + 1, n - i - 1);
    el.local = localName(el.qname);
    el.startTag = s_.substr(i, startEnd - i);
    // For "<a/>" the byte before '>' is '/', and there is no content or end tag.
    el.selfClosing = startEnd >= 2 && s_[startEnd - 2] == '/';
    std::size_t end = startEnd, contentEnd = startEnd;
    if (!el.selfClosing) {
      // Find the matching end tag by walking nested elements.
      int depth = 1;
      std::size_t k = startEnd;
      while (depth > 0) {
        const auto lt = s_.find('<', k);
        if (lt == std::string_view::npos) throw XmlRewriteError("unterminated element");
        if (s_.compare(lt, 4, "<!--") == 0) {
          k = skipPast(s_, lt, "-->");
        } else if (s_.compare(lt, 9, "<![CDATA[") == 0) {
          k = skipPast(s_, lt, "]]>");
        } else {
          const auto e = tagEnd(s_, lt);
          // End tags are counted, not matched by name: the one that brings depth to zero closes
          // this element, and contentEnd is its '<'.
          if (s_[lt + 1] == '/') {
            if (--depth == 0) contentEnd = lt;
          } else if (s_[lt + 1] != '?' && s_[lt + 1] != '!' && s_[e - 2] != '/') {
            ++depth;
          }
          k = e;
        }
      }
      end = k;
    }
    el.content = s_.substr(startEnd, contentEnd - startEnd);
    el.whole = s_.substr(i, end - i);
    const std::string_view endTag = s_.substr(contentEnd, end - contentEnd);
    // Rewrites the content under this element's name and puts `tag` in place of the start tag,
    // keeping the original end tag; a self-closing element yields `tag` alone.
    auto recurse = [&](std::string tag) {
      if (el.selfClosing) return tag;
      parents_.push_back(el.local);
      std::string inner = content(startEnd, contentEnd);
      parents_.pop_back();
      return tag + inner + std::string(endTag);
    };
    std::optional<std::string> replaced;
    if (r_.element) {
      replaced = r_.element(el, parents_, recurse);
    } else {
      replaced = recurse(std::string(el.startTag));
    }
    // nullopt drops the element; end is still returned, so its bytes are skipped.
    if (replaced) out += *replaced;
    return end;
  }

  std::string_view s_;
  const XmlRewriter& r_;
  std::vector<std::string_view> parents_;
};

}  // namespace

// Skips the tag name and searches the rest with findAttr, so namespace declarations never match;
// the value is unescaped.
std::optional<std::string> tagAttr(std::string_view startTag, std::string_view local) {
  std::size_t n = 1;
  while (n < startTag.size() && !isNameEnd(startTag[n])) ++n;
  std::string_view value;
  if (!findAttr(startTag.substr(n), local, value)) return std::nullopt;
  return unescapeXml(value);
}

// Only the bytes between the quotes change: <c r="A1" t="s"> with t set to n keeps everything
// through the quote before s, writes escaped n, then resumes at the closing quote, giving <c
// r="A1" t="n">.
std::string withTagAttr(std::string_view startTag, std::string_view local, std::string_view value) {
  std::size_t n = 1;
  while (n < startTag.size() && !isNameEnd(startTag[n])) ++n;
  // Walk the attributes by hand to find the value's span.
  std::size_t i = n;
  while (i < startTag.size()) {
    while (i < startTag.size() && (startTag[i] == ' ' || startTag[i] == '\t' || startTag[i] == '\r' || startTag[i] == '\n')) ++i;
    const std::size_t nameStart = i;
    while (i < startTag.size() && startTag[i] != '=' && startTag[i] != '>' && startTag[i] != '/' && startTag[i] != ' ') ++i;
    // Parsing stops at anything that is not name="value", and the tag is returned unchanged.
    if (i >= startTag.size() || startTag[i] != '=') break;
    const std::string_view name = startTag.substr(nameStart, i - nameStart);
    ++i;
    while (i < startTag.size() && startTag[i] == ' ') ++i;
    if (i >= startTag.size() || (startTag[i] != '"' && startTag[i] != '\'')) break;
    const char q = startTag[i];
    const std::size_t valueStart = i + 1;
    const auto valueEnd = startTag.find(q, valueStart);
    if (valueEnd == std::string_view::npos) break;
    if (localName(name) == local) {
      std::string out(startTag.substr(0, valueStart));
      escapeAttr(out, value);
      out.append(startTag.substr(valueEnd));
      return out;
    }
    i = valueEnd + 1;
  }
  return std::string(startTag);
}

std::string rewriteXml(std::string_view xml, const XmlRewriter& r) {
  Walker w(xml, r);
  return w.content(0, xml.size());
}

// The handler never calls recurse, so only top-level elements are seen and each is dropped from
// the discarded output; the first match wins. Malformed content throws XmlRewriteError.
std::optional<std::string> childText(std::string_view content, std::string_view local) {
  std::optional<std::string> found;
  XmlRewriter r;
  r.element = [&](const XmlElement& el, const std::vector<std::string_view>& parents, const XmlRewriter::Recurse&) -> std::optional<std::string> {
    if (!found && parents.empty() && el.local == local) found = unescapeXml(el.content);
    return std::string();
  };
  rewriteXml(content, r);
  return found;
}

}  // namespace telvo::excel::detail
