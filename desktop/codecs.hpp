#pragma once
// The file formats the program reads and writes, gathered for the workbook
// session and the command-line verbs.

#include "shell/session.hpp"

#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace telvo::desktop {

/// The codecs as far as this build has them.
shell::Codecs makeCodecs();

}  // namespace telvo::desktop
