#pragma once
// The workbook snapshot: the exchange form of a workbook (native documents,
// drafts, imports and exports). Reading fills absent sheet fields with the
// kit's defaults; writing gives every field the model carries, so that
// snapshot → workbook → snapshot is lossless.

#include "kit/workbook.hpp"

#include "base/expected.hpp"
#include "base/progress.hpp"

#include <boost/json.hpp>

#include <memory>

namespace telvo::kit {

/// Builds a workbook from a snapshot. Fails only when the snapshot is not a
/// workbook at all (a sheet record that is not an object, duplicate sheet ids).
Expected<std::unique_ptr<Workbook>> readSnapshot(const json::object& snapshot);
/// Parses snapshot JSON text first.
Expected<std::unique_ptr<Workbook>> readSnapshotText(std::string_view text);
/// The same, reporting progress as the text is read; a stop asked by
/// `progress` fails with the code "cancelled".
Expected<std::unique_ptr<Workbook>> readSnapshotText(std::string_view text, const Progress& progress);

/// The snapshot of a workbook.
json::object writeSnapshot(const Workbook& book);
/// The snapshot as JSON text, written straight from the model (the same text
/// as serialising writeSnapshot, non-finite numbers as null).
std::string writeSnapshotText(const Workbook& book);

/// One sheet record read into `book`'s pools (id taken from the record).
/// Fails like readSnapshot on cells past the grid or past the cell budget.
Expected<std::unique_ptr<Worksheet>> readSheetRecord(Workbook& book, const json::object& record);
json::object writeSheetRecord(const Workbook& book, const Worksheet& sheet);

}  // namespace telvo::kit
