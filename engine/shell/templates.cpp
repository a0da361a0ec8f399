#include "shell/templates.hpp"

#include "kit/types.hpp"
#include "shell/session.hpp"

#include <cmath>

namespace telvo::shell {

namespace json = boost::json;

namespace {

constexpr std::string_view kAccent = "#0E7A5F";
constexpr std::string_view kLight = "#E3F0EB";
constexpr std::string_view kWhite = "#FFFFFF";
constexpr std::string_view kMoney = "#,##0.00\" ₺\"";

struct Look {
  bool bold = false;
  std::string_view fill, text, format;
};

const Look kTitle{true, {}, kAccent, {}};
const Look kHeader{true, kAccent, kWhite, {}};
const Look kMoneyLook{false, {}, {}, kMoney};
const Look kTotal{true, kLight, {}, {}};
const Look kTotalMoney{true, kLight, {}, kMoney};
const Look kBold{true, {}, {}, {}};
const Look kPlain{};

class Sheet {
 public:
  /// Puts a value (number or text) or, for text starting with "=", a formula.
  void put(std::string_view a1, json::value content, const Look& look = kPlain) {
    const auto ref = kit::parseA1(a1);
    json::object cell;
    if (content.is_string() && !content.get_string().empty() && content.get_string().front() == '=') {
      cell["f"] = content;
    } else {
      cell["v"] = content;
      cell["t"] = content.is_string() ? 1 : 2;
    }
    json::object s;
    if (look.bold) s["bl"] = 1;
    if (!look.fill.empty()) s["bg"] = json::object{{"rgb", look.fill}};
    if (!look.text.empty()) s["cl"] = json::object{{"rgb", look.text}};
    if (!look.format.empty()) s["n"] = json::object{{"pattern", look.format}};
    if (!s.empty()) cell["s"] = std::move(s);
    auto& row = cells_[std::to_string(ref->range.startRow)];
    if (!row.is_object()) row = json::object{};
    row.as_object()[std::to_string(ref->range.startColumn)] = std::move(cell);
  }
  void widths(std::initializer_list<int> w) {
    int col = 0;
    for (int x : w) columns_[std::to_string(col++)] = json::object{{"w", x}};
  }
  json::object record() const {
    return {{"id", "tpl-1"}, {"name", "Sayfa1"}, {"rowCount", 1000}, {"columnCount", 200}, {"cellData", cells_}, {"columnData", columns_}};
  }
  json::object snapshot(std::string_view name) const {
    return {{"name", name}, {"sheetOrder", json::array{"tpl-1"}}, {"sheets", json::object{{"tpl-1", record()}}}, {"styles", json::object{}}};
  }

 private:
  json::object cells_;
  json::object columns_;
};

std::string ref(char col, int row) { return std::string(1, col) + std::to_string(row); }

}  // namespace

json::object templateSnapshot(std::string_view id) {
  Sheet s;
  if (id == "butce") {
    s.widths({140, 120, 120, 120});
    s.put("A1", "Aylık Bütçe", kTitle);
    const char* heads[] = {"Kategori", "Planlanan", "Gerçekleşen", "Fark"};
    for (int i = 0; i < 4; ++i) s.put(ref(static_cast<char>('A' + i), 3), heads[i], kHeader);
    const char* rows[] = {"Maaş", "Kira", "Market", "Ulaşım", "Diğer"};
    for (int r = 4; r <= 8; ++r) {
      s.put(ref('A', r), rows[r - 4]);
      s.put(ref('B', r), 0, kMoneyLook);
      s.put(ref('C', r), 0, kMoneyLook);
      s.put(ref('D', r), json::string("=C" + std::to_string(r) + "-B" + std::to_string(r)), kMoneyLook);
    }
    s.put("A9", "Toplam", kTotal);
    s.put("B9", "=TOPLA(B4:B8)", kTotalMoney);
    s.put("C9", "=TOPLA(C4:C8)", kTotalMoney);
    s.put("D9", "=TOPLA(D4:D8)", kTotalMoney);
    return s.snapshot("Aylık Bütçe");
  }
  if (id == "fatura") {
    s.widths({200, 70, 110, 120});
    s.put("A1", "FATURA", kTitle);
    s.put("A2", "Firma adı");
    s.put("D2", "Fatura No:", kBold);
    s.put("E2", "");
    s.put("A3", "Adres");
    s.put("D3", "Tarih:", kBold);
    s.put("E3", "");
    const char* heads[] = {"Açıklama", "Adet", "Birim Fiyat", "Tutar"};
    for (int i = 0; i < 4; ++i) s.put(ref(static_cast<char>('A' + i), 5), heads[i], kHeader);
    for (int r = 6; r <= 8; ++r) {
      s.put(ref('A', r), "");
      s.put(ref('B', r), 0);
      s.put(ref('C', r), 0, kMoneyLook);
      s.put(ref('D', r), json::string("=B" + std::to_string(r) + "*C" + std::to_string(r)), kMoneyLook);
    }
    s.put("C9", "Ara Toplam", kBold);
    s.put("D9", "=TOPLA(D6:D8)", kMoneyLook);
    s.put("C10", "KDV %20", kBold);
    s.put("D10", "=D9*0.2", kMoneyLook);
    s.put("C11", "Genel Toplam", kTotal);
    s.put("D11", "=D9+D10", kTotalMoney);
    return s.snapshot("Fatura");
  }
  if (id == "gorev") {
    s.widths({220, 120, 120, 120});
    s.put("A1", "Görev Listesi", kTitle);
    const char* heads[] = {"Görev", "Sorumlu", "Bitiş Tarihi", "Durum"};
    for (int i = 0; i < 4; ++i) s.put(ref(static_cast<char>('A' + i), 3), heads[i], kHeader);
    s.put("A4", "Örnek görev");
    s.put("B4", "");
    s.put("C4", "");
    s.put("D4", "Beklemede");
    for (int r = 5; r <= 6; ++r) {
      for (char c = 'A'; c <= 'D'; ++c) s.put(ref(c, r), "");
    }
    return s.snapshot("Görev Listesi");
  }
  Sheet empty;
  json::object snap = empty.snapshot("Yeni Çalışma Kitabı");
  snap["sheets"].as_object()["tpl-1"].as_object().erase("columnData");
  return snap;
}

void applyTemplateDefaults(json::object& snapshot, const NewWorkbookDefaults& defaults) {
  // The same rule as for new workbooks: only what differs from Arial 11.
  const auto fresh = newWorkbookSnapshot(defaults, "x");
  const auto& first = fresh.at("sheets").as_object().begin()->value().as_object();
  auto* sheets = snapshot.if_contains("sheets");
  if (!sheets || !sheets->is_object()) return;
  for (auto& kv : sheets->as_object()) {
    if (!kv.value().is_object()) continue;
    auto& sheet = kv.value().as_object();
    if (!sheet.contains("defaultStyle") && first.contains("defaultStyle")) sheet["defaultStyle"] = first.at("defaultStyle");
    if (!sheet.contains("defaultRowHeight") && first.contains("defaultRowHeight")) sheet["defaultRowHeight"] = first.at("defaultRowHeight");
  }
}

}  // namespace telvo::shell
