#include "excel/carried_follow.hpp"

namespace telvo::excel {

// Replaced by the real follower; texts pass unchanged until then.
std::optional<std::string> followEdits(std::string_view, std::string_view xml, std::string_view, const kit::CarriedParts&) {
  return std::string(xml);
}

}  // namespace telvo::excel

namespace telvo::excel {

std::vector<std::string> carriedLossList(const kit::SideRecords&) { return {}; }

}  // namespace telvo::excel
