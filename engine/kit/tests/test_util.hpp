/*
 * Test helpers: one loads a JSON fixture from the test data folder, the other builds a kit
 * workbook with a single empty sheet, so each test starts from a known state.
 */
#pragma once

#include "kit/kit.hpp"
#include "kit/snapshot.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace telvo::kit::test {

// Reads the whole file as text and parses it; boost::json's as_object throws if the parsed top
// level is not an object.
inline boost::json::object loadJson(const std::string& relative) {
  std::ifstream in(std::string(TELVO_KIT_TEST_DATA) + "/" + relative);
  std::stringstream ss;
  ss << in.rdbuf();
  return boost::json::parse(ss.str()).as_object();
}

/// A kit with one workbook of one empty sheet "Sheet1" (id "s1").
inline Workbook& newBook(Kit& kit, std::string id = "book") {
  // The snapshot holds only ids, names and sheet order; the caller may pass another workbook id.
  boost::json::object snap{{"id", id},
                           {"name", "Kitap"},
                           {"sheetOrder", boost::json::array{"s1"}},
                           {"sheets", boost::json::object{{"s1", boost::json::object{{"id", "s1"}, {"name", "Sheet1"}}}}}};
  return *kit.createWorkbook(snap).value();
}

}  // namespace telvo::kit::test
