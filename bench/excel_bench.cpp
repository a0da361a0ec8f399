// Excel import and export timings on W1-like data (200,000 rows × 10:
// numbers with two decimals in even columns, 5,000 distinct Turkish words in
// odd ones), against floors: inflating the sheet part plus one streaming XML
// pass for import, DEFLATE level 6 of the sheet part for export.
//
//   excel_bench [W1.xlsx]     (without a file the workload is generated in memory)

#include "excel/xlsx.hpp"
#include "excel/xml_scan.hpp"
#include "excel/zip_package.hpp"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace telvo;
using Clock = std::chrono::steady_clock;

namespace {

// Elapsed wall time in seconds between two steady_clock readings; every figure in this program is
// wall time.
double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Returns one field of /proc/self/status, such as "VmRSS:", whose value the kernel gives in kB;
// std::stol skips the padding after the key and stops at the " kB" unit. If the key is never
// found, the result is 0.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// Writing 5 to clear_refs resets the process's peak resident size (VmHWM), so the peak read after
// the first import covers that import and not the earlier loading or generation of the package.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Builds n words by joining every root to one suffix before moving to the next suffix; the 47
// roots and 58 suffixes give 2,726 words, so for n = 5,000 the second loop adds "lar" to the first
// 2,274 of them. The strings are UTF-8, so the Turkish letters take more than one byte each.
std::vector<std::string> turkishWords(std::size_t n) {
  const char* roots[] = {"ev", "kitap", "masa", "kalem", "okul", "şehir", "ağaç", "çiçek", "göz", "yüz", "gün", "yıl", "su", "deniz",
                         "dağ", "köprü", "yol", "araba", "kapı", "pencere", "bahçe", "çocuk", "öğretmen", "öğrenci", "doktor",
                         "hastane", "müze", "şarkı", "kuş", "balık", "kedi", "köpek", "ekmek", "peynir", "çay", "kahve", "şeker",
                         "İstanbul", "İzmir", "Ankara", "Çanakkale", "Muğla", "Şanlıurfa", "Ağrı", "Iğdır", "Düzce", "Gümüşhane"};
  const char* suffixes[] = {"", "ler", "de", "den", "in", "i", "e", "leri", "lerde", "lerden", "lerin", "lere", "siz", "li",
                            "lik", "likler", "ci", "ciler", "deki", "lerdeki", "imiz", "iniz", "lerimiz", "leriniz", "inde",
                            "inden", "le", "sizlik", "cilik", "leş", "leşme", "dir", "lerdir", "ceğiz", "cik", "imde", "imden",
                            "ime", "ine", "yle", "liği", "likte", "sizdi", "leriyle", "dekiler", "cide", "ciden", "ciye", "lidir",
                            "leme", "lerce", "ce", "cesine", "sel", "sellik", "men", "liler", "sizler"};
  std::vector<std::string> out;
  for (const char* s : suffixes) {
    for (const char* r : roots) {
      out.push_back(std::string(r) + s);
      if (out.size() == n) return out;
    }
  }
  // out[i] always names a word already in the vector, because i stays below out.size() while the
  // vector grows.
  for (std::size_t i = 0; out.size() < n; ++i) out.push_back(out[i] + "lar");
  return out;
}

// Builds the W1 package in memory: 200,000 rows of columns A to J, the even columns holding
// numbers with two decimals and the odd ones indices into a table of the 5,000 words, plus the few
// parts that link the workbook to its sheet and shared strings. The fixed seed makes every run
// produce the same bytes.
std::string generateW1() {
  const auto words = turkishWords(5000);
  std::mt19937_64 rng(20240101);
  // These integers are divided by 100 below, so the cells range from -10000.00 to 999999.99.
  std::uniform_int_distribution<long> num(-1000000, 99999999);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"A1:J200000\"/>"
                      "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
  // Reserved up front so the string is not reallocated and copied again and again while 200,000
  // rows are appended.
  sheet.reserve(80u << 20);
  char buf[64];
  for (int r = 1; r <= 200000; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) {
      // 'A' + c gives the column letter, which holds only for the ten single-letter columns used
      // here.
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r);
      if (c % 2 == 0) {
        std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(num(rng)) / 100.0);
        sheet += "<c r=\"" + ref + "\"><v>" + buf + "</v></c>";
      } else {
        // t="s" makes the value an index into sharedStrings.xml, so a pick from 0 to 4,999 refers
        // to one of the words written below.
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(pick(rng)) + "</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const auto& w : words) sst += "<si><t>" + w + "</t></si>";
  sst += "</sst>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  excel::detail::PartMap p;
  p.set("[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                               "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                               "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  p.set("_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  p.set("xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"Sayfa1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
  p.set("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                          "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
                                          "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
  p.set("xl/worksheets/sheet1.xml", std::move(sheet));
  p.set("xl/sharedStrings.xml", std::move(sst));
  return excel::detail::writeZip(p).value();
}

// Inflate the sheet part and tokenize it once: what any importer has to do.
double importFloor(const std::string& bytes, std::size_t& tokens) {
  const auto t0 = Clock::now();
  auto zr = excel::detail::ZipReader::open(bytes);
  auto src = zr.value()->stream("xl/worksheets/sheet1.xml");
  excel::detail::XmlScanner sc(src.value().get());
  // Reset on every call, so the reported count is that of one pass even though best() calls this
  // three times.
  tokens = 0;
  while (sc.next() != excel::detail::XmlToken::Eof) ++tokens;
  return seconds(t0, Clock::now());
}

// Times zlib's one-shot compress2 at level 6; compressBound sizes the buffer for the worst case,
// and compress2 lowers size to the bytes actually written, which is passed back through
// compressed. The buffer allocation is inside the timed region.
double deflateFloor(const std::string& xml, std::size_t& compressed) {
  const auto t0 = Clock::now();
  uLongf size = compressBound(static_cast<uLong>(xml.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(xml.data()), static_cast<uLong>(xml.size()), 6);
  compressed = size;
  return seconds(t0, Clock::now());
}

// Runs f the given number of times and keeps the fastest result; the 1e9 start is above any real
// timing.
template <typename F>
double best(int runs, F&& f) {
  double b = 1e9;
  for (int i = 0; i < runs; ++i) b = std::min(b, f());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bytes;
  // With a path argument the package is read whole as binary bytes; otherwise the W1 workload is
  // generated.
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
  } else {
    bytes = generateW1();
  }
  std::printf("package: %.1f MB\n", bytes.size() / 1e6);

  // Memory from the first import of the process (later ones reuse freed pages).
  double tImport = 1e9;
  std::size_t cells = 0;
  // rssBefore is read before resetPeak and before the import, so VmHWM minus rssBefore is the
  // growth at the import's highest point.
  const long rssBefore = statusKb("VmRSS:");
  resetPeak();
  std::unique_ptr<kit::Workbook> book;
  {
    const auto t0 = Clock::now();
    // Only this call is timed; its workbook is kept in book for the cell count and the export
    // runs.
    auto r = excel::importXlsxWorkbook(bytes);
    tImport = seconds(t0, Clock::now());
    if (!r) {
      std::printf("import failed: %s\n", r.error().detail.c_str());
      return 1;
    }
    book = std::move(r.value());
  }
  const long rssAfter = statusKb("VmRSS:");
  const long peak = statusKb("VmHWM:");
  // Three more imports; tImport becomes the fastest of the four, while the memory figures stay
  // those of the first.
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    auto r = excel::importXlsxWorkbook(bytes);
    tImport = std::min(tImport, seconds(t0, Clock::now()));
  }
  cells = book->sheetAt(0).cellCount();
  std::size_t tokens = 0;
  const double floorImport = best(3, [&] { return importFloor(bytes, tokens); });

  double tExport = 1e9;
  std::string written;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    auto r = excel::exportXlsxWorkbook(*book);
    tExport = std::min(tExport, seconds(t0, Clock::now()));
    written = std::move(r.value().bytes);
  }
  // The floor is measured on the sheet XML this exporter wrote, read back from its own package, so
  // both sides of the export ratio compress the same content.
  const auto sheetXml = excel::detail::ZipReader::open(written).value()->read("xl/worksheets/sheet1.xml").value();
  std::size_t compressed = 0;
  const double floorDeflate = best(3, [&] { return deflateFloor(sheetXml, compressed); });

  std::printf("cells: %zu (tokens in floor pass: %zu)\n", cells, tokens);
  // A ratio of 3.00 means the importer takes three times as long as inflating and tokenizing
  // alone.
  std::printf("import: %.3f s   floor (inflate + XML pass): %.3f s   ratio %.2f×\n", tImport, floorImport, tImport / floorImport);
  std::printf("export: %.3f s   floor (zlib DEFLATE 6 of the %.1f MB sheet part → %.1f MB): %.3f s   ratio %.2f×\n", tExport,
              sheetXml.size() / 1e6, compressed / 1e6, floorDeflate, tExport / floorDeflate);
  // VmRSS and VmHWM are in kB, hence the factor 1024 for bytes per cell and the division by 1024
  // for MB; with 2,000,000 cells, growth of 97,656 kB gives 50.0 bytes/cell.
  std::printf("resident after import: %.1f bytes/cell (%.1f MB); peak during import: %.1f bytes/cell\n",
              (rssAfter - rssBefore) * 1024.0 / cells, (rssAfter - rssBefore) / 1024.0, (peak - rssBefore) * 1024.0 / cells);
  std::printf("written package: %.1f MB\n", written.size() / 1e6);
  return 0;
}
