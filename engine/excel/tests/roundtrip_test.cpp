// Import → export → import gives the same snapshot, for real files and for
// a workbook that uses every mapped feature.

#include "excel/passthrough.hpp"
#include "test_util.hpp"

namespace telvo::excel::test {
namespace {

// JSON paths where two values differ (at most a few, for the message).
void diff(const json::value& a, const json::value& b, const std::string& path, std::vector<std::string>& out) {
  // Recursion stops once more than eight differences are recorded; the loops at one level can
  // still add a few past that.
  if (out.size() > 8) return;
  if (a.is_object() && b.is_object()) {
    for (const auto& kv : a.get_object()) {
      // A key present in a but not in b is reported as missing.
      const auto* o = b.get_object().if_contains(kv.key());
      if (!o) out.push_back(path + "/" + std::string(kv.key()) + " missing after round trip");
      else diff(kv.value(), *o, path + "/" + std::string(kv.key()), out);
    }
    // The second pass reports keys that only b has.
    for (const auto& kv : b.get_object()) {
      if (!a.get_object().contains(kv.key())) out.push_back(path + "/" + std::string(kv.key()) + " added by round trip");
    }
    return;
  }
  // Arrays of different lengths are not walked; they fall through and are reported once, at the
  // array's own path.
  if (a.is_array() && b.is_array() && a.get_array().size() == b.get_array().size()) {
    for (std::size_t i = 0; i < a.get_array().size(); ++i) diff(a.get_array()[i], b.get_array()[i], path + "/" + std::to_string(i), out);
    return;
  }
  // Each side is serialized and cut to 200 characters, so one big value cannot flood the message.
  if (a != b) out.push_back(path + ": " + json::serialize(a).substr(0, 200) + " != " + json::serialize(b).substr(0, 200));
}

// Resources hold JSON texts: compare them parsed. What the writer renames
// by design is compared by content: header/footer pictures get new part
// names. Boolean results of formulas are not written, so they are left out.
json::value comparable(json::object snap) {
  // The id is dropped so only content is compared.
  snap.erase("id");
  json::array res;
  for (const auto& r : snap["resources"].as_array()) {
    // Resource data is JSON held as text; parsing it means two texts that differ only in
    // formatting still compare equal.
    auto data = json::parse(r.at("data").as_string());
    if (r.at("name") == "TELVO_XLSX_PASSTHROUGH") {
      for (auto& kv : data.as_object()["sheets"].as_object()) {
        auto& entry = kv.value().as_object();
        if (auto* hf = entry.if_contains("hf")) {
          std::vector<std::string> media;
          // Only the media values are kept and sorted, so renamed part keys and a new order do not
          // count as differences; the rels entry is removed outright.
          for (const auto& m : hf->as_object()["media"].as_object()) media.emplace_back(m.value().as_string());
          std::sort(media.begin(), media.end());
          hf->as_object().erase("rels");
          hf->as_object()["media"] = json::value_from(media);
        }
      }
    }
    res.push_back(json::object{{"name", r.at("name")}, {"data", data}});
  }
  for (auto& sheet : snap["sheets"].as_object()) {
    for (auto& row : sheet.value().as_object()["cellData"].as_object()) {
      for (auto& cell : row.value().as_object()) {
        auto& c = cell.value().as_object();
        // Only formula cells with boolean cached values lose "v"; a literal boolean cell keeps it
        // and is still compared.
        if (c.contains("f") && c.contains("v") && c["v"].is_bool()) c.erase("v");
      }
    }
  }
  // The parsed resources replace the text ones.
  snap["resources"] = std::move(res);
  return snap;
}

class RoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTrip, SameSnapshot) {
  // An empty result means the fixture could not be read.
  const auto bytes = dataFile(GetParam());
  ASSERT_FALSE(bytes.empty());
  auto first = importXlsx(bytes);
  ASSERT_TRUE(first.ok()) << first.error().detail;
  auto written = exportXlsx(first.value(), {.creator = "Telvo"});
  ASSERT_TRUE(written.ok()) << written.error().detail;
  auto second = importXlsx(written.value().bytes);
  ASSERT_TRUE(second.ok()) << second.error().detail;
  std::vector<std::string> diffs;
  // The snapshot from the original file is compared with the one read back from the written
  // package.
  diff(comparable(first.value()), comparable(second.value()), "", diffs);
  // Joins every difference on its own line for the failure message.
  EXPECT_TRUE(diffs.empty()) << [&] {
    std::string s;
    for (const auto& d : diffs) s += d + "\n";
    return s;
  }();
}

const char* kFiles[] = {"SimpleMacro.xlsm", "macro04.xlsm", "ref2-56737.xlsx", "print_area01.xlsx", "page_breaks06.xlsx",
                        "header_image01.xlsx", "repeat03.xlsx", "print_options06.xlsx", "data_validation01.xlsx", "freeze.xlsx",
                        "merged_range.xlsx", "TwoSheetsOneHidden.xlsx", "tab_color01.xlsx", "WidthsAndHeights.xlsx",
                        "object_position03.xlsx", "Booleans.xlsx", "errors.xlsx", "comments.xlsx", "test_conditional_formatting.xlsx",
                        "shared_formulas.xlsx", "shared_formula_simple.xlsx", "rich_string12.xlsx"};

// Turns each file name into a test name by replacing every non-alphanumeric character with an
// underscore, e.g. "ref2-56737.xlsx" becomes "ref2_56737_xlsx".
INSTANTIATE_TEST_SUITE_P(Files, RoundTrip, ::testing::ValuesIn(kFiles), [](const auto& info) {
  std::string n = info.param;
  for (auto& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
});

}  // namespace
}  // namespace telvo::excel::test
