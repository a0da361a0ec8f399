/*
 * Rewrites a formatted Python exception so the user sees only frames outside hidden path prefixes.
 * cleanTraceback normalises line endings and splits the text into lines. It then walks the lines,
 * using parseFrame to recognise frame headers and tracking whether the current frame is being
 * dropped, so that the frame's indented source lines go with it. Kept script frames are renamed
 * through the texts constants. Text that does not begin with "Traceback" is only trimmed.
 */
#include "python/traceback.hpp"

#include "python/texts.hpp"

#include <optional>

namespace telvo::python {

namespace {

// substr clamps to the size of s, so a subject shorter than the prefix compares unequal rather
// than throwing.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// All three views point into the caller's line, so a Frame is valid only while that string lives.
struct Frame {
  std::string_view file;
  std::string_view line;  ///< digits
  std::string_view rest;  ///< after the number, e.g. ", in f"
};

/// `  File "NAME", line N…`
std::optional<Frame> parseFrame(std::string_view s) {
  // A frame header must start with exactly two spaces; source lines under a frame start with four,
  // so they never match here.
  constexpr std::string_view kHead = "  File \"";
  if (!startsWith(s, kHead)) return std::nullopt;
  s.remove_prefix(kHead.size());
  constexpr std::string_view kMid = "\", line ";
  // The file name ends at the first occurrence of the closing quote followed by ", line ".
  const auto mid = s.find(kMid);
  if (mid == std::string_view::npos) return std::nullopt;
  Frame f;
  f.file = s.substr(0, mid);
  s.remove_prefix(mid + kMid.size());
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  // A header without digits after "line " is not treated as a frame, so it falls through to the
  // other-line branch of cleanTraceback.
  if (n == 0) return std::nullopt;
  f.line = s.substr(0, n);
  f.rest = s.substr(n);
  return f;
}

std::string_view trim(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  // An empty or all-whitespace input yields an empty view.
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

// The worker replaces this list with the one its bootstrap builds.
std::vector<std::string> defaultHiddenPrefixes() { return {"/lib/", "/telvo/"}; }

std::string cleanTraceback(std::string_view text, const std::vector<std::string>& hiddenPrefixes) {
  std::string unix;
  unix.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    unix += text[i];
  }
  while (!unix.empty() && (unix.back() == ' ' || unix.back() == '\t' || unix.back() == '\n' || unix.back() == '\r')) unix.pop_back();
  std::vector<std::string_view> lines;
  std::string_view all = unix;
  // Splitting always pushes at least one line, even for empty text, so lines.front() is valid
  // below.
  for (std::size_t start = 0;;) {
    const auto nl = all.find('\n', start);
    lines.push_back(all.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // Anything that is not a traceback, such as a plain error message, is returned trimmed and
  // otherwise untouched.
  if (lines.empty() || !startsWith(lines.front(), "Traceback")) return std::string(trim(unix));

  // The header line is always kept first, so kept.back() below is never called on an empty vector.
  std::vector<std::string> kept{std::string(lines.front())};
  bool skipping = false;  // inside a dropped frame
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // A new frame header resets skipping; a matching hidden prefix sets it again, e.g.
    // "/lib/python3/asyncio/runners.py" against "/lib/".
    if (auto frame = parseFrame(line)) {
      skipping = false;
      for (const auto& p : hiddenPrefixes) {
        if (startsWith(frame->file, p)) skipping = true;
      }
      if (skipping) continue;
      std::string out = "  ";
      out += frame->file == kScriptFileName ? std::string(texts::kScriptFrame) : "\"" + std::string(frame->file) + "\"";
      out += texts::kLine;
      out += frame->line;
      std::string_view rest = frame->rest;
      constexpr std::string_view kModule = ", in <module>";
      // The ", in <module>" suffix of top-level frames is removed; a function frame keeps ", in
      // f".
      if (rest.size() >= kModule.size() && rest.substr(rest.size() - kModule.size()) == kModule) rest.remove_suffix(kModule.size());
      out += rest;
      kept.push_back(std::move(out));
    } else if (startsWith(line, "    ")) {
      if (skipping) continue;
      // An indented line is kept only directly under a kept frame header or source line, both of
      // which begin with two spaces.
      if (startsWith(kept.back(), "  ")) kept.emplace_back(line);
    } else {
      // A non-frame, non-indented line, such as the exception message or a chained-exception
      // notice, ends any dropped frame and is kept verbatim.
      skipping = false;
      kept.emplace_back(line);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '\n';
    out += kept[i];
  }
  return out;
}

}  // namespace telvo::python
