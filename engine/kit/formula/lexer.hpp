#pragma once
// The formula lexer's node sequence. Joining the texts of the nodes gives
// back the input exactly, so callers can rewrite some nodes and re-join.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit::formula {

enum class NodeType : unsigned char {
  Text,         ///< operators, parentheses, separators, white space
  Function,     ///< a function name (without its "(")
  Reference,    ///< A1, $A$1:B2, Sheet1!A1, 'My sheet'!A:A, 1:3
  Number,       ///< 12, 1.5, 1e3
  Normal,       ///< TRUE, FALSE, error literals such as #N/A
  String,       ///< a double-quoted string with its quotes
  Array,        ///< an array constant from "{" to "}"
  DefinedName,  ///< any other name
  Table,        ///< a structured reference such as Table1[Col]
};

struct LexNode {
  NodeType type = NodeType::Text;
  std::string text;
};

/// Splits formula text (without the leading "=") into nodes. Returns nothing
/// for text the lexer cannot split (an unclosed string is still split: the
/// string runs to the end).
std::optional<std::vector<LexNode>> lex(std::string_view formula);

}  // namespace telvo::kit::formula
