#pragma once
// Table parts (xl/tables/tableN.xml): read into the kit's table record, and
// written for tables made in the program or changed since they were read.

#include "kit/tables.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace telvo::excel {

/// The table a part describes; nothing when it is not a table part with a
/// readable `ref`.
std::optional<kit::Table> tableFromXml(std::string_view xml);

/// A table part for `t` with the given package id. `formulas` gives the file
/// form of a calculated column's formula by column index (empty: none).
std::string tableXml(const kit::Table& t, std::int32_t id, const std::vector<std::string>& formulas = {});

}  // namespace telvo::excel
