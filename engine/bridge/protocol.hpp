#pragma once
// The bridge's message protocol without its transport: the limits of what a
// peer may send, the handling of one text message ({"id":N,"m":"ns.method",
// "p":{…}} → {"id":N,"r":…} or {"id":N,"e":{…}}), and the repair of outgoing
// text so that a browser never sees invalid UTF-8.

#include "base/expected.hpp"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <string_view>

namespace telvo::bridge {

namespace json = boost::json;

/// Codes of the bridge's own error replies ({"e":{"code","message"}}).
namespace codes {
inline constexpr std::string_view kInvalidParams = "invalid-params";  ///< a parameter missing or of the wrong form
inline constexpr std::string_view kNoSheet = "no-sheet";              ///< no workbook, or no sheet of that id
inline constexpr std::string_view kUnknownMethod = "unknown-method";  ///< no handler for the method
inline constexpr std::string_view kInternal = "internal";             ///< a handler threw
}  // namespace codes

// --- limits of what a peer may send (the one place they are set) --------------------

/// Largest WebSocket message before the token: the first message only carries it.
inline constexpr std::size_t kMaxMessageBeforeAuth = 4 * 1024;
/// Largest WebSocket message after the token. A pasted or opened sheet travels
/// in one message (session.open carries a whole file as Base64), so this stays
/// generous; parsed, such a message may take several times its size in memory.
inline constexpr std::size_t kMaxMessage = 64u * 1024 * 1024;
/// Read buffer a connection keeps between messages; a larger one is released.
inline constexpr std::size_t kKeptReadBuffer = 64 * 1024;
/// Largest HTTP request header block (cookies of other local servers included).
inline constexpr std::uint32_t kMaxHttpHeader = 32 * 1024;
/// Largest HTTP request body: the server answers GET and HEAD only.
inline constexpr std::uint64_t kMaxHttpBody = 4 * 1024;

/// Per-connection state handed to the request handler.
struct Connection {
  std::uint64_t id = 0;
  json::object state;  ///< what the handler wants to remember per connection
  /// The raw bytes a binary message carried after its request (a file being
  /// opened), for the handler of that request to take; nothing otherwise.
  std::optional<std::string> payload;
};

/// A binary message: the request's JSON text, a NUL byte, then raw bytes.
/// Gives the two parts, or nothing when there is no NUL.
std::optional<std::pair<std::string_view, std::string_view>> splitBinaryMessage(std::string_view message);

using RequestHandler = std::function<Expected<json::value>(Connection&, std::string_view method, const json::object& params)>;

/// What to do after one text message.
struct MessageOutcome {
  bool close = false;          ///< end the connection (anything but the token first)
  bool authenticated = false;  ///< this message carried the right token
  std::string reply;           ///< JSON text to send back; empty = nothing
};

/// Handles one text message of a connection. Before the token (`authed`
/// false) only {"m":"auth","p":{"token":…}} with the right token is
/// accepted; anything else closes without an answer. After it, unreadable
/// messages are ignored and every request gets a reply; a request carrying
/// a number JSON cannot hold (1e999) is refused as "invalid-params"; the
/// handler's exceptions become "internal" errors (what they say goes to the
/// log, the reply carries a general message). An Error from the handler is
/// answered {"id":N,"e":{"code":…,"message":…}}, its detail logged.
MessageOutcome handleMessage(std::string_view text, bool authed, std::string_view token, Connection& conn,
                             const RequestHandler& handler);

/// True when `a` and `b` are equal, in time independent of where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

/// True when `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// Replaces every ill-formed sequence of `text` with U+FFFD (one per maximal
/// ill-formed subpart, as browsers decode). ASCII bytes are never touched, so
/// JSON text stays JSON. Copies only when something is replaced; returns
/// whether it did.
bool repairUtf8(std::string& text);

}  // namespace telvo::bridge
