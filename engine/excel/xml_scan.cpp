/*
 * Decodes XML references and attributes, and pulls tokens from a buffered stream without building
 * a tree. XmlScanner keeps a window view_ over buf_, which fill() refills from source_ by dropping
 * the consumed prefix and appending a chunk. Positions are indices into that window, so code that
 * may fill re-bases its indices on pos_. next() yields Start, End, Text and Eof tokens.
 * skipElement, captureElement and elementText consume the rest of an element after its Start
 * token.
 */
#include "excel/xml_scan.hpp"

#include "base/utf8.hpp"

#include <charconv>
#include <algorithm>
#include <cstring>

namespace telvo::excel::detail {

namespace {

// Writes nothing for NUL, values above U+10FFFF and surrogates; 0xE9 gives 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// An '&' is decoded only when a ';' follows within 12 bytes; otherwise it stays a literal '&'.
// Text between references goes through utf8::appendRepaired.
void appendUnescaped(std::string& out, std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      utf8::appendRepaired(out, raw.substr(i));
      return;
    }
    utf8::appendRepaired(out, raw.substr(i, amp - i));
    const auto semi = raw.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    const auto ent = raw.substr(amp + 1, semi - amp - 1);
    if (ent == "lt") out.push_back('<');
    else if (ent == "gt") out.push_back('>');
    else if (ent == "amp") out.push_back('&');
    else if (ent == "quot") out.push_back('"');
    else if (ent == "apos") out.push_back('\'');
    else if (!ent.empty() && ent[0] == '#') {
      // The reference must parse completely, in hex after x or X: &#65; and &#x41; both give 'A'.
      // One that fails, or that appendUtf8 rejects, adds nothing.
      std::uint32_t cp = 0;
      const bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
      const char* b = ent.data() + (hex ? 2 : 1);
      auto [p, ec] = std::from_chars(b, ent.data() + ent.size(), cp, hex ? 16 : 10);
      if (ec == std::errc() && p == ent.data() + ent.size()) appendUtf8(out, cp);
    } else {
      out.append(raw.substr(amp, semi - amp + 1));  // unknown entity: kept as written
    }
    i = semi + 1;
  }
}

// Spaces around '=' are allowed, and the value stays raw between matching quotes. Returns false at
// the end or at the first malformed pair, and keeps returning false from there.
bool AttrIter::next(std::string_view& name, std::string_view& value) {
  const auto n = s_.size();
  while (i_ < n && isSpace(s_[i_])) ++i_;
  if (i_ >= n) return false;
  std::size_t eq = i_;
  while (eq < n && s_[eq] != '=') ++eq;
  if (eq >= n) return false;
  std::size_t nend = eq;
  while (nend > i_ && isSpace(s_[nend - 1])) --nend;
  name = s_.substr(i_, nend - i_);
  std::size_t q = eq + 1;
  while (q < n && isSpace(s_[q])) ++q;
  if (q >= n || (s_[q] != '"' && s_[q] != '\'')) return false;
  std::size_t close = q + 1;
  while (close < n && s_[close] != s_[q]) ++close;
  if (close >= n) return false;
  value = s_.substr(q + 1, close - q - 1);
  i_ = close + 1;
  return true;
}

bool findAttr(std::string_view raw, std::string_view local, std::string_view& value) {
  AttrIter it(raw);
  std::string_view n, v;
  while (it.next(n, v)) {
    if (localName(n) == local && n.substr(0, 6) != "xmlns:") {
      value = v;
      return true;
    }
  }
  return false;
}

// A missing attribute and an empty value both give an empty string; a value without '&' is copied
// undecoded.
std::string attr(std::string_view raw, std::string_view local) {
  std::string_view v;
  if (!findAttr(raw, local, v)) return {};
  if (v.find('&') == std::string_view::npos) return std::string(v);
  return unescapeXml(v);
}

bool XmlScanner::fill() {
  if (!source_ || eof_) return false;
  // Keep the unread tail, then append one chunk.
  if (pos_ > 0) {
    // Captured bytes about to be erased are saved first, and capture resumes at the new buffer
    // start.
    if (capture_) {
      capture_->append(buf_, captureFrom_, pos_ - captureFrom_);
      captureFrom_ = 0;
    }
    consumed_ += pos_;
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  // What remains is one unfinished token, so one longer than maxToken_ throws instead of growing
  // the buffer.
  if (buf_.size() > maxToken_) throw XmlError("XML token over the size limit");
  // A small part is read in one piece of its own size, not a whole chunk.
  constexpr std::size_t kChunk = 256 * 1024;
  // The read size is remaining() clamped to 1..256 KiB: 10 KiB left reads 10 KiB, and a read is
  // still attempted when remaining() reports 0.
  const auto chunk = static_cast<std::size_t>(std::clamp<std::uint64_t>(source_->remaining(), 1, kChunk));
  const auto old = buf_.size();
  buf_.resize(old + chunk);
  const auto got = source_->read(buf_.data() + old, chunk);
  buf_.resize(old + got);
  if (got == 0) eof_ = true;
  // erase and resize can move the data, so views from before a fill, such as text_ or name_, are
  // invalid afterwards.
  view_ = buf_;
  return got != 0;
}

// `from` is kept relative to pos_ across refills; npos means the data ended.
std::size_t XmlScanner::find(char c, std::size_t from) {
  // Most searches end within a few bytes: a plain loop beats a library call there.
  const auto limit = std::min(view_.size(), from + 32);
  for (auto i = from; i < limit; ++i) {
    if (view_[i] == c) return i;
  }
  from = std::max(from, limit);
  for (;;) {
    const auto p = view_.find(c, from);
    if (p != std::string_view::npos) return p;
    const auto rel = from - pos_;
    if (!fill()) return std::string_view::npos;
    from = pos_ + rel;
  }
}

std::size_t XmlScanner::find(std::string_view s, std::size_t from) {
  for (;;) {
    const auto p = view_.find(s, from);
    if (p != std::string_view::npos) return p;
    const auto rel = from - pos_;
    if (!fill()) return std::string_view::npos;
    from = pos_ + rel;
  }
}

XmlToken XmlScanner::next() {
  if (pendingEnd_) {  // the end of a self-closing element
    pendingEnd_ = false;
    --depth_;
    return XmlToken::End;
  }
  for (;;) {
    if (pos_ >= view_.size() && !fill()) return XmlToken::Eof;
    // The whole run stays in the window because fill() keeps everything from pos_; it is returned
    // still escaped.
    if (view_[pos_] != '<') {
      const auto lt = find('<', pos_);
      const auto end = lt == std::string_view::npos ? view_.size() : lt;
      text_ = view_.substr(pos_, end - pos_);
      cdata_ = false;
      pos_ = end;
      return XmlToken::Text;
    }
    // Markup: make sure the window holds a few bytes to classify it.
    while (view_.size() - pos_ < 9 && fill()) {
    }
    // Nine bytes is the length of "<![CDATA[". Comments and processing instructions are skipped by
    // looping, and CDATA comes back as Text.
    if (view_.size() - pos_ >= 2 && (view_[pos_ + 1] == '?' || view_[pos_ + 1] == '!')) {
      if (readDeclaration()) return XmlToken::Text;
      continue;
    }
    // The tag ends at the first '>', quotes not considered; tagStart_ keeps its '<' for
    // captureElement.
    const auto gt = find('>', pos_);
    if (gt == std::string_view::npos) throw XmlError("unterminated tag");
    auto tag = view_.substr(pos_ + 1, gt - pos_ - 1);
    tagStart_ = pos_;
    pos_ = gt + 1;
    if (!tag.empty() && tag[0] == '/') {
      tag.remove_prefix(1);
      while (!tag.empty() && isSpace(tag.back())) tag.remove_suffix(1);
      name_ = tag;
      if (--depth_ < 0) throw XmlError("unbalanced end tag");
      return XmlToken::End;
    }
    // The '/' is dropped, and pendingEnd_ makes the next call return the matching End.
    selfClosing_ = !tag.empty() && tag.back() == '/';
    if (selfClosing_) tag.remove_suffix(1);
    std::size_t n = 0;
    while (n < tag.size() && !isSpace(tag[n])) ++n;
    if (n == 0) throw XmlError("empty tag name");
    name_ = tag.substr(0, n);
    attrs_ = tag.substr(n);
    ++depth_;
    pendingEnd_ = selfClosing_;
    return XmlToken::Start;
  }
}

// Any '<!' other than a comment or CDATA, DOCTYPE included, throws.
bool XmlScanner::readDeclaration() {
  const auto rest = view_.substr(pos_);
  if (rest.starts_with("<?")) {
    const auto e = find("?>", pos_ + 2);
    if (e == std::string_view::npos) throw XmlError("unterminated processing instruction");
    pos_ = e + 2;
    return false;
  }
  if (rest.starts_with("<!--")) {
    const auto e = find("-->", pos_ + 4);
    if (e == std::string_view::npos) throw XmlError("unterminated comment");
    pos_ = e + 3;
    return false;
  }
  if (rest.starts_with("<![CDATA[")) {
    const auto e = find("]]>", pos_ + 9);
    if (e == std::string_view::npos) throw XmlError("unterminated CDATA");
    text_ = view_.substr(pos_ + 9, e - pos_ - 9);
    cdata_ = true;
    pos_ = e + 3;
    return true;
  }
  throw XmlError("document type declarations are not accepted");
}

// Succeeds only on "<v>text</v>" followed at once by "</c>". It returns the raw text and consumes
// both, so depth drops by one, as an End for the enclosing element would. Otherwise it returns
// false with pos_ at the same bytes.
bool XmlScanner::simpleCellValue(std::string_view& value) {
  if (pendingEnd_) return false;
  while (view_.size() - pos_ < 3) {
    if (!fill()) return false;
  }
  if (view_.compare(pos_, 3, "<v>") != 0) return false;
  auto lt = find('<', pos_ + 3);
  if (lt == std::string_view::npos) return false;
  // lt is kept relative to pos_ because fill() moves the window.
  while (view_.size() - lt < 8) {
    const auto rel = lt - pos_;
    if (!fill()) return false;
    lt = pos_ + rel;
  }
  if (view_.compare(lt, 8, "</v></c>") != 0) return false;
  value = view_.substr(pos_ + 3, lt - pos_ - 3);
  pos_ = lt + 8;
  --depth_;
  return true;
}

// Must follow a Start token: at depth 3 it reads until depth is 2.
void XmlScanner::skipElement() {
  const int target = depth_ - 1;
  while (depth_ > target) {
    if (next() == XmlToken::Eof) throw XmlError("unexpected end inside an element");
  }
}

// capture_ makes each fill() save bytes from the element's '<' before dropping them; the tail
// still in the window is appended last.
std::string XmlScanner::captureElement() {
  std::string out;
  capture_ = &out;
  captureFrom_ = tagStart_;
  try {
    skipElement();
  } catch (...) {
    capture_ = nullptr;
    throw;
  }
  capture_ = nullptr;
  out.append(view_.substr(captureFrom_, pos_ - captureFrom_));
  return out;
}

// Joins all descendant text and drops markup; CDATA is not unescaped.
std::string XmlScanner::elementText() {
  std::string out;
  const int target = depth_ - 1;
  while (depth_ > target) {
    const auto t = next();
    if (t == XmlToken::Eof) throw XmlError("unexpected end inside an element");
    if (t == XmlToken::Text) {
      if (cdata_) utf8::appendRepaired(out, text_);
      else appendUnescaped(out, text_);
    }
  }
  return out;
}

}  // namespace telvo::excel::detail
