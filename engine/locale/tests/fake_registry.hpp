#pragma once
// A function registry that records what was registered: executors are kinds
// named after the canonical function they compute.

#include "kit/formula/registry.hpp"

#include <map>
#include <string>
#include <vector>

namespace telvo::locale::test {

class FakeRegistry : public kit::formula::FunctionRegistry {
 public:
  std::map<std::string, std::string, std::less<>> kinds;  // name → kind
  std::map<std::string, kit::formula::FunctionHelp, std::less<>> help;
  std::vector<std::string> aliasCalls;
  int descriptionCalls = 0;

  bool has(std::string_view name) const override { return kinds.find(name) != kinds.end(); }
  bool registerAlias(std::string_view alias, std::string_view existing) override {
    auto it = kinds.find(existing);
    if (it == kinds.end()) return false;
    aliasCalls.emplace_back(alias);
    kinds[std::string(alias)] = it->second;
    return true;
  }
  void unregister(std::string_view name) override {
    if (auto it = kinds.find(name); it != kinds.end()) kinds.erase(it);
  }
  const kit::formula::FunctionHelp* description(std::string_view name) const override {
    auto it = help.find(name);
    return it == help.end() ? nullptr : &it->second;
  }
  void registerDescriptions(std::vector<kit::formula::FunctionHelp> list) override {
    ++descriptionCalls;
    for (auto& h : list) help[h.name] = std::move(h);
  }
  std::vector<const kit::formula::FunctionHelp*> descriptions() const override {
    std::vector<const kit::formula::FunctionHelp*> out;
    for (const auto& [name, h] : help) out.push_back(&h);
    return out;
  }
  /// The kind of the executor that would run for `name`, or "".
  std::string kindOf(std::string_view name) const {
    auto it = kinds.find(name);
    return it == kinds.end() ? std::string() : it->second;
  }
};

}  // namespace telvo::locale::test
