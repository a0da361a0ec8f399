/*
 * Loads test fixtures from the directory named by TELVO_VBA_TEST_DATA and gets the project bytes
 * out of them. A .bin fixture is returned whole. Any other fixture is opened as an in-memory zip
 * archive with libzip, and its xl/vbaProject.bin entry is read. When the archive or the entry
 * cannot be opened, the result is empty.
 */
#pragma once
// Test helpers: fixture files and the vbaProject.bin inside an .xlsm.

#include "base/base64.hpp"

#include <zip.h>

#include <algorithm>

#include <fstream>
#include <sstream>
#include <string>

namespace telvo::vba::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string dataPath(const std::string& name) { return std::string(TELVO_VBA_TEST_DATA) + "/" + name; }

/// The project bytes of a fixture: the file itself (.bin) or its xl/vbaProject.bin (.xlsm).
inline std::string projectBytes(const std::string& name) {
  const auto bytes = readFile(dataPath(name));
  if (name.ends_with(".bin")) return bytes;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  std::string out;
  if (archive) {
    zip_stat_t st;
    if (zip_stat(archive, "xl/vbaProject.bin", 0, &st) == 0) {
      if (zip_file_t* f = zip_fopen(archive, "xl/vbaProject.bin", 0)) {
        out.resize(st.size);
        // The string is sized to the reported entry size, then cut to what zip_fread actually
        // read; an error result of -1 clamps to 0 and leaves the string empty.
        out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(0, zip_fread(f, out.data(), st.size))));
        zip_fclose(f);
      }
    }
    zip_close(archive);
  } else if (src) {
    // zip_close frees the source together with the archive that owns it; when opening failed, the
    // source was never taken over and is freed here instead.
    zip_source_free(src);
  }
  zip_error_fini(&error);
  return out;
}

inline std::string base64(std::string_view bytes) { return telvo::base64::encode(bytes); }

}  // namespace telvo::vba::test
