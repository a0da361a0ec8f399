/*
 * Tests the native .telvo document: a ZIP with manifest.json, workbook.json and, when the log has
 * events, a memory/ folder entry and memory/log.json. Two libzip helpers let the tests list what
 * writeNativeDocument produced and build any archive for readNativeDocument. The cases check entry
 * order, workbook compression, and a pretty manifest with the author trimmed. They also check a
 * round-trip of snapshot and resources, and the reader's message for each kind of bad input. The
 * presence of the log entry, not the manifest flag, decides the memory, and the last case checks
 * which file names count as native.
 */
#include "documents/native_format.hpp"

#include "kit/snapshot.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <vector>

namespace telvo::documents {
namespace {

// A one-cell snapshot with one resource record, whose data is a JSON string that must come back
// byte for byte.
const json::object kSnapshot = json::parse(R"({"id":"w","name":"Bütçe","sheetOrder":["s1"],"sheets":{"s1":{"id":"s1","name":"Sayfa1",
  "cellData":{"0":{"0":{"v":1}}}}},"resources":[{"name":"TELVO_XLSX_PASSTHROUGH","data":"{\"v\":1,\"sheets\":{}}"}]})").as_object();

struct Entry {
  std::string name;
  std::string data;
  int method;
};

// Lists every entry of an in-memory archive with its name, uncompressed bytes and compression
// method.
std::vector<Entry> entries(const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  std::vector<Entry> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // st.size is the uncompressed size; if the entry cannot be opened, the buffer stays
    // zero-filled.
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    out.push_back({st.name, data, st.comp_method});
  }
  zip_close(z);
  return out;
}

// Builds an archive in memory. zip_source_keep holds buf past zip_close so the finished bytes can
// be read back: open, seek to the end for the length, rewind, then read.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& files) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buf = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(buf, ZIP_TRUNCATE, &err);
  zip_source_keep(buf);
  // Entries are added in the order given, which lets the tests put the manifest anywhere or leave
  // it out.
  for (const auto& [name, data] : files) zip_file_add(z, name.c_str(), zip_source_buffer(z, data.data(), data.size(), 0), 0);
  zip_close(z);
  zip_source_open(buf);
  zip_source_seek(buf, 0, SEEK_END);
  std::string out(static_cast<std::size_t>(zip_source_tell(buf)), '\0');
  zip_source_seek(buf, 0, SEEK_SET);
  zip_source_read(buf, out.data(), out.size());
  zip_source_close(buf);
  zip_source_free(buf);
  return out;
}

TEST(NativeFormat, WritesTheEntriesInOrderAndReadsThemBack) {
  MemoryEvent e;
  e.ts = 5;
  e.kind = "edit";
  e.range = "A1";
  e.summary = "A1: (boş) → 1";
  MemoryLog log = append({}, e);
  NativeWriteOptions options;
  options.createdBy = "  Ayşe Yılmaz ";
  // The manifest below shows the millisecond part of this time kept as .125 in an ISO UTC string.
  options.savedAt = isoTimestamp(1710495000125);
  options.memory = &log;
  const std::string bytes = writeNativeDocument(kSnapshot, options);
  const auto list = entries(bytes);
  // Four entries, because the log holds one event.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "manifest.json");
  EXPECT_EQ(list[1].name, "workbook.json");
  // The memory/ folder gets its own entry, just before its file.
  EXPECT_EQ(list[2].name, "memory/");
  EXPECT_EQ(list[3].name, "memory/log.json");
  EXPECT_EQ(list[1].method, ZIP_CM_DEFLATE);
  // The manifest is two-space-indented JSON with keys in a fixed order, and createdBy has its
  // surrounding spaces trimmed.
  EXPECT_EQ(list[0].data,
            "{\n  \"format\": \"telvo\",\n  \"version\": 1,\n  \"kind\": \"workbook\",\n  \"app\": \"Telvo Diru\",\n  \"memory\": true,\n"
            "  \"createdBy\": \"Ayşe Yılmaz\",\n  \"savedAt\": \"2024-03-15T09:30:00.125Z\"\n}");
  EXPECT_EQ(list[1].data.find('\n'), std::string::npos);  // compact

  auto doc = readNativeDocument(bytes);
  ASSERT_TRUE(doc.ok());
  ASSERT_TRUE(doc->book);
  // The workbook comes back as it was written, resources kept as they are.
  EXPECT_EQ(kit::writeSnapshotText(*doc->book), kit::writeSnapshotText(*kit::readSnapshot(kSnapshot).value()));
  // The side records written back equal the original resources array.
  EXPECT_EQ(json::serialize(doc->book->sideRecords().write()), json::serialize(kSnapshot.at("resources")));
  ASSERT_EQ(doc->memory.events.size(), 1u);
  EXPECT_EQ(doc->memory.events[0].summary, "A1: (boş) → 1");
}

TEST(NativeFormat, EmptyMemoryAndBlankAuthorAreLeftOut) {
  MemoryLog empty;
  NativeWriteOptions options;
  options.createdBy = "   ";
  options.memory = &empty;
  const auto list = entries(writeNativeDocument(kSnapshot, options));
  // An empty log leaves out both memory entries. A blank author leaves out createdBy, and savedAt
  // is absent because none was set.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].data.find("\"memory\": false"), std::string::npos);
  EXPECT_EQ(list[0].data.find("createdBy"), std::string::npos);
  EXPECT_EQ(list[0].data.find("savedAt"), std::string::npos);
}

TEST(NativeFormat, ReaderMessages) {
  const std::string workbook = json::serialize(kSnapshot);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // "" = accepted
  };
  // Each expected message is one of the texts.hpp constants; the newer-version one has the version
  // number set between its two halves.
  const Case cases[] = {
      {"plain text", "merhaba", "Dosya bir Telvo belgesi değil (ZIP kabı okunamadı)."},
      {"renamed xlsx", makeZip({{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}}),
       "Telvo belgesi eksik: manifest.json veya workbook.json yok."},
      {"bad manifest", makeZip({{"manifest.json", "{"}, {"workbook.json", workbook}}), "Telvo belgesi bozuk: manifest.json okunamadı."},
      {"other format", makeZip({{"manifest.json", R"({"format":"tablo"})"}, {"workbook.json", workbook}}),
       "Tanınmayan format: bu bir Telvo belgesi değil."},
      {"version 2", makeZip({{"manifest.json", R"({"format":"telvo","version":2})"}, {"workbook.json", workbook}}),
       "Bu dosya daha yeni bir Telvo sürümüyle (v2) kaydedilmiş; lütfen uygulamayı güncelleyin."},
      {"bad workbook", makeZip({{"manifest.json", R"({"format":"telvo","version":1})"}, {"workbook.json", "[1"}}),
       "Telvo belgesi bozuk: workbook.json okunamadı."},
      {"workbook not an object", makeZip({{"manifest.json", R"({"format":"telvo","version":1})"}, {"workbook.json", "[1]"}}),
       "Telvo belgesi bozuk: workbook.json okunamadı."},
      {"version 0", makeZip({{"manifest.json", R"({"format":"telvo","version":0})"}, {"workbook.json", workbook}}), ""},
      {"no version", makeZip({{"manifest.json", R"({"format":"telvo"})"}, {"workbook.json", workbook}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = readNativeDocument(c.bytes);
    if (*c.message) {
      ASSERT_FALSE(doc.ok());
      EXPECT_EQ(doc.error().message, c.message);
    } else {
      EXPECT_TRUE(doc.ok());
    }
  }
}

TEST(NativeFormat, TheMemoryEntryDecidesNotTheManifest) {
  const std::string workbook = json::serialize(kSnapshot);
  const std::string log = R"({"version":1,"seq":1,"events":[{"id":"e1","ts":1,"kind":"edit","range":"A1","summary":"s"}]})";
  // The manifest claims memory, but without the log entry the memory is empty.
  auto claimed = readNativeDocument(makeZip({{"manifest.json", R"({"format":"telvo","version":1,"memory":true})"}, {"workbook.json", workbook}}));
  ASSERT_TRUE(claimed.ok());
  EXPECT_TRUE(claimed->memory.events.empty());
  auto unclaimed = readNativeDocument(makeZip(
      {{"manifest.json", R"({"format":"telvo","version":1,"memory":false})"}, {"workbook.json", workbook}, {"memory/log.json", log}}));
  ASSERT_TRUE(unclaimed.ok());
  EXPECT_EQ(unclaimed->memory.events.size(), 1u);
  // A damaged log does not fail the document; the memory just comes back empty.
  auto damaged = readNativeDocument(makeZip({{"manifest.json", R"({"format":"telvo"})"}, {"workbook.json", workbook}, {"memory/log.json", "{oops"}}));
  ASSERT_TRUE(damaged.ok());
  EXPECT_TRUE(damaged->memory.events.empty());
}

TEST(NativeFormat, FileNames) {
  // The extension matches regardless of case and must be the last one, and a bare ".telvo" counts
  // as native.
  for (const char* yes : {"a.telvo", "Bütçe.TELVO", ".telvo"}) EXPECT_TRUE(isNativeFileName(yes)) << yes;
  for (const char* no : {"a.telvo.xlsx", "telvo", "a.tel", "a.xlsx"}) EXPECT_FALSE(isNativeFileName(no)) << no;
}

}  // namespace
}  // namespace telvo::documents
