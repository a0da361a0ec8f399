#pragma once
// The formula engine's function registry as other subsystems see it:
// executors by upper-case name (aliases share an executor kind) and the
// descriptions that feed the function list, autocomplete and argument hints.

#include <string>
#include <string_view>
#include <vector>

namespace telvo::kit::formula {

struct ParamHelp {
  std::string key;     ///< the parameter's key in the engine's own definition ("number1")
  std::string name;    ///< shown in the argument hint ("sayı1")
  std::string detail;  ///< one sentence
  bool optional = false;
  bool repeating = false;
};

struct FunctionHelp {
  std::string name;         ///< upper-case function name as offered
  std::string category;     ///< "math", "statistical", "logical", "text", "date", "lookup", "financial", "information", "user"
  std::string description;  ///< a sentence or two
  std::string abstract;     ///< one line for autocomplete and the function dialog
  std::vector<ParamHelp> params;
};

class FunctionRegistry {
 public:
  virtual ~FunctionRegistry() = default;
  /// True when an executor is registered under exactly `name`.
  virtual bool has(std::string_view name) const = 0;
  /// Registers a new executor under `alias` of the same kind as the one named
  /// `existing` (it behaves identically). False when `existing` is unknown.
  virtual bool registerAlias(std::string_view alias, std::string_view existing) = 0;
  /// Removes the executor named `name` (formulas using it give #NAME?).
  virtual void unregister(std::string_view name) = 0;
  /// The description registered for `name`, or nullptr.
  virtual const FunctionHelp* description(std::string_view name) const = 0;
  /// Adds or replaces descriptions, one call for a whole list.
  virtual void registerDescriptions(std::vector<FunctionHelp> list) = 0;
  /// Every description, for the function list sent to the interface.
  virtual std::vector<const FunctionHelp*> descriptions() const = 0;
};

}  // namespace telvo::kit::formula
