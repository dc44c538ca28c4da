#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "ipc/json.hpp"

namespace berthlark::shell {

// The page side of the IPC bridge and the checks the native side makes on each message.
//
// The injected script keeps the launch token in its closure and builds each message itself,
// so no page function ever sees the token; frames and foreign pages get no script, and a
// message without the token never reaches the registry.

inline constexpr std::string_view kMessageHandler = "berthlark";
inline constexpr std::string_view kRefused = "call refused: not from the app page";

// 128 random bits from the system's source, as 32 hex digits. Throws when none is available.
std::string new_token();

// The document-start script for the top frame of `origin`: defines the frozen
// `window.__BERTHLARK_IPC__` {invoke, listen} and `window.__BERTHLARK_SHELL__`.
std::string bridge_script(const std::string& token, const std::string& origin);

// The page function that hands one native event to the page's listeners. Its arguments are
// "t" (the token), "e" (the event name) and "p" (the payload's JSON text): data, never script.
std::string_view deliver_function();

struct Call {
  std::string cmd;
  Json args;
};

// The call in one page message, or nothing when the message does not carry `token`.
std::optional<Call> read_call(std::string_view message, std::string_view token);

// Reply texts: {"ok":true,"value":<value>} and {"ok":false,"error":<text>}.
std::string ok_reply(const std::string& value_json);
std::string error_reply(const std::string& text);

// True when `url` is `origin` itself or a path under it ("berthlark://localhost/..." for
// "berthlark://localhost"). Userinfo, another port or host never match.
bool same_origin(std::string_view url, std::string_view origin);

}  // namespace berthlark::shell
