#pragma once
// The file formats the program reads and writes, gathered for the workbook
// session and the command-line verbs.

#include "documents/csv.hpp"
#include "locale/value_entry.hpp"
#include "shell/session.hpp"

#include <functional>

namespace telvo::desktop {

/// CSV fields recognised the way typed values are.
documents::CsvRecognizer csvRecognizer(const locale::ConversionOptions& options, int year);

/// The codecs as far as this build has them; `options` gives the conversion
/// options in force when a file is read (it may be called off the event loop).
shell::Codecs makeCodecs(std::function<locale::ConversionOptions()> options = {});

}  // namespace telvo::desktop
