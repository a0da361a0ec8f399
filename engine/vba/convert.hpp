#pragma once
// A VBA module turned into a Python script of the program's own API by fixed
// rules, without an AI provider: procedures, variables, conditions, loops,
// cell reads and writes, messages. What has no counterpart stays as a
// "# ÇEVRİLEMEDİ: …" note with the original line.

#include "vba/vba.hpp"

#include <string>

namespace telvo::vba {

/// The script for `module`. Functions that do not touch the grid become cell
/// functions (`@telvo.fonksiyon`); the first Sub without arguments is called
/// at the end so that the script does what the macro did.
std::string convertVbaModule(const Module& module);

}  // namespace telvo::vba
