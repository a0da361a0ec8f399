#include "codecs.hpp"

#include "excel/xlsx.hpp"
#include "kit/json_util.hpp"

#include <ctime>

namespace telvo::desktop {

namespace {
int currentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

boost::json::object numberCell(double value, const std::string& pattern) {
  boost::json::object cell{{"v", kit::numberValue(value)}, {"t", 2}};
  if (!pattern.empty()) cell["s"] = boost::json::object{{"n", boost::json::object{{"pattern", pattern}}}};
  return cell;
}
}  // namespace

documents::CsvRecognizer csvRecognizer(const locale::ConversionOptions& options, int year) {
  return [options, year](std::string_view field) -> std::optional<boost::json::object> {
    if (auto c = locale::classifyEntry(field, options, year)) {
      if (c->kind == locale::EntryClass::Kind::Text) return boost::json::object{{"v", field}, {"t", 1}};
      return numberCell(c->value, c->pattern);
    }
    if (auto r = locale::parseTurkishValue(field)) return numberCell(r->value, r->pattern);
    return std::nullopt;
  };
}

shell::Codecs makeCodecs(std::function<locale::ConversionOptions()> options) {
  shell::Codecs c;
  c.readCsv = [options](std::string_view text, std::string_view name, std::string* notice) -> Expected<boost::json::object> {
    return documents::readCsv(text, name, csvRecognizer(options ? options() : locale::ConversionOptions{}, currentYear()), notice);
  };
  c.importXlsx = [](std::string_view bytes) -> Expected<boost::json::object> { return excel::importXlsx(bytes); };
  c.exportXlsx = [](const boost::json::object& snapshot, const std::string& creator) -> Expected<std::string> {
    excel::ExportOptions options;
    options.creator = creator;
    auto r = excel::exportXlsx(snapshot, options);
    if (!r) return r.error();
    return std::move(r->bytes);
  };
  return c;
}

}  // namespace telvo::desktop
