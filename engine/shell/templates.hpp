#pragma once
// The workbook templates offered on the start page: data, built as
// snapshots with the new-workbook defaults laid over them.

#include "shell/settings.hpp"

#include <boost/json.hpp>

#include <string_view>

namespace telvo::shell {

/// The snapshot of template `id` ("butce", "fatura", "gorev"); an unknown id
/// gives the same sheet empty, named "Yeni Çalışma Kitabı".
boost::json::object templateSnapshot(std::string_view id);

/// Gives every sheet without its own default style and row height the
/// new-workbook defaults.
void applyTemplateDefaults(boost::json::object& snapshot, const NewWorkbookDefaults& defaults);

}  // namespace telvo::shell
