#pragma once
// Command-line verbs for batch work and tests:
//   telvo-diru convert IN OUT
//   telvo-diru values FILE [--sheet NAME] [--json]
//   telvo-diru run BOOK SCRIPT.py [--save OUT]
//   telvo-diru pdf BOOK OUT.pdf [--sheet NAME | --all]

namespace telvo::desktop {

/// Runs a verb when argv names one; returns the exit code, or -1 when argv
/// holds no verb.
int runVerb(int argc, char** argv);

}  // namespace telvo::desktop
