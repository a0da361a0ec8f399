#pragma once
// The host link as a bridge method: the page relays each message from the
// host's channel as `hostlink.message {message}` and posts every
// `hostlink.post {message}` event on the channel.

#include "hostlink/host_link.hpp"
#include "python/bridge_methods.hpp"

namespace telvo::hostlink {

/// Answers `hostlink.message` with `link`; nothing for other methods.
python::BridgeMethods hostLinkBridgeMethods(HostLink& link);

}  // namespace telvo::hostlink
