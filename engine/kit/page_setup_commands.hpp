#pragma once
// The page setup dialog's edit of a sheet: merged into the sheet's page setup
// edits (given keys replace old ones; null clears a field) as one undo step.

namespace telvo::kit {

class Kit;

void registerPageSetupCommands(Kit& kit);

}  // namespace telvo::kit
