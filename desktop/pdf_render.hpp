#pragma once
// Turns a print document (HTML) into a PDF file with headless Chromium: the
// same HTML engine family that prints in the window, run with a throw-away
// profile, no network and a time limit.

#include "base/expected.hpp"

#include <string>

namespace telvo::desktop {

/// Writes `out` (atomically) from the HTML text; fails with a Turkish message.
Status renderPdf(const std::string& html, const std::string& out, int timeoutSeconds = 120);

}  // namespace telvo::desktop
