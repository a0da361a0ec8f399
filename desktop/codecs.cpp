#include "codecs.hpp"

#include "documents/csv.hpp"

namespace telvo::desktop {

shell::Codecs makeCodecs() {
  shell::Codecs c;
  c.readCsv = [](std::string_view text, std::string_view name) -> Expected<boost::json::object> { return documents::readCsv(text, name); };
  return c;
}

}  // namespace telvo::desktop
