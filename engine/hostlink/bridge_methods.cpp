/*
 * Routes the `hostlink.message` bridge method to a HostLink captured by reference, so the link
 * must outlive the returned function.
 */
#include "hostlink/bridge_methods.hpp"

namespace telvo::hostlink {

python::BridgeMethods hostLinkBridgeMethods(HostLink& link) {
  return [&link](std::string_view m, const json::object& p) -> std::optional<Expected<json::value>> {
    if (m != "hostlink.message") return std::nullopt;
    if (const auto* message = p.if_contains("message")) link.receive(*message);
    return Expected<json::value>(json::value(nullptr));
  };
}

}  // namespace telvo::hostlink
