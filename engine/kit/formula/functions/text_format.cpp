// TEXT() formats through the kit's number-format engine, in the default
// locale, so its results read like the cells around them (1.234,50).

#include "kit/formula/functions/text_format.hpp"

#include "kit/numfmt/numfmt.hpp"

namespace telvo::kit::formula::fn {

std::optional<std::string> formatValue(const Value& v, std::string_view format) {
  numfmt::Formatted r;
  if (v.isText()) {
    r = numfmt::formatText(v.text(), format);
  } else {
    r = numfmt::formatNumber(v.isBool() ? (v.boolean() ? 1.0 : 0.0) : v.num(), format);
  }
  if (r.status != numfmt::Status::Ok) return std::nullopt;
  return r.text;
}

}  // namespace telvo::kit::formula::fn
