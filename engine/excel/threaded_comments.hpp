#pragma once
// Threaded comments in a package: the persons part (the authors), a
// threadedComments part per sheet, and the legacy comment Excel writes next
// to each thread for readers that know only notes.

#include "excel/package_detail.hpp"

#include <boost/json.hpp>

#include <map>
#include <string>
#include <string_view>

namespace telvo::kit {
class Worksheet;
}

namespace telvo::excel::detail {

inline constexpr std::string_view kThreadedCommentRel = "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
inline constexpr std::string_view kPersonRel = "http://schemas.microsoft.com/office/2017/10/relationships/person";
inline constexpr std::string_view kThreadedCommentsType = "application/vnd.ms-excel.threadedcomments+xml";
inline constexpr std::string_view kPersonType = "application/vnd.ms-excel.person+xml";

/// Person id → display name.
std::map<std::string, std::string> readPersons(ZipReader& zip, const std::string& path);

/// The threads of a threadedComments part into `threads` (row → { col → thread });
/// replies (parentId) join their thread in the order they come.
void readThreadedComments(ZipReader& zip, const std::string& path, const kit::Worksheet& sheet,
                          const std::map<std::string, std::string>& persons, boost::json::object& threads);

/// The id of a person part entry for a display name: the same name gets the same id.
std::string personIdOf(std::string_view name);

/// A sheet's threadedComments part from its threads (row → { col → thread }).
std::string threadedCommentsXml(const boost::json::object& threads);

/// The persons part naming every author of `all` (sheet id → row → col → thread); empty when none.
std::string personsXml(const boost::json::object& all);

/// The legacy comment text Excel writes for a thread.
std::string legacyThreadText(const boost::json::object& thread);

}  // namespace telvo::excel::detail
