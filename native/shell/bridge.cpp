/*
 * Builds the script that lets the app page call native code, and reads and answers the messages
 * that script sends. A token from new_token goes into the page through bridge_script and comes
 * back inside each message, where read_call compares it before looking at the command. Replies
 * travel as JSON text from ok_reply or error_reply, which the script's settle function turns back
 * into a resolved or rejected promise. Native events go the other way through kDeliver, which
 * passes the same token to the page. Both sides must agree on the placeholder names, the message
 * keys and the reply shape.
 */
#include "shell/bridge.hpp"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>
#endif

#include <cstdint>
#include <stdexcept>

namespace berthlark::shell {

namespace {

// Runs before any page script. Everything it relies on later is captured here, and each
// message is assembled by string concatenation so the token passes through no function a
// page could replace.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const origin = @ORIGIN@;
  const token = @TOKEN@;
  if (window.top !== window || window.location.protocol + "//" + window.location.host !== origin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers[@HANDLER@];
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const Prom = Promise;
  const text = (e) => String(e !== null && typeof e === "object" && "message" in e ? e.message : e);
  const unreadable = "internal error: unreadable reply";

  const settle = (replyText) => {
    let reply;
    try {
      reply = parse(replyText);
    } catch (e) {
      throw unreadable;
    }
    if (reply !== null && typeof reply === "object" && reply.ok === true) return reply.value;
    if (reply !== null && typeof reply === "object" && typeof reply.error === "string") throw reply.error;
    throw unreadable;
  };
  const refuse = (e) => {
    throw text(e);
  };
  // One promise per call, the channel's own: many calls in flight at once each cost the page
  // as little as a bare message does.
  const invoke = (cmd, args) => {
    let sent;
    try {
      const cmdText = stringify(String(cmd));
      let argsText = stringify(args === undefined ? {} : args);
      if (typeof argsText !== "string") argsText = "null";
      sent = post('{"token":"' + token + '","cmd":' + cmdText + ',"args":' + argsText + "}");
    } catch (e) {
      return Prom.reject(text(e));
    }
    return sent.then(settle, refuse);
  };

  // event name -> (listener id -> handler)
  const listeners = new Map();
  let nextId = 0;
  const listen = (event, handler) => {
    if (typeof handler !== "function") return Prom.reject("listen: the handler must be a function");
    const name = String(event);
    const id = ++nextId;
    let group = listeners.get(name);
    if (!group) {
      group = new Map();
      listeners.set(name, group);
    }
    group.set(id, handler);
    const unlisten = () => {
      const g = listeners.get(name);
      if (g && g.delete(id) && g.size === 0) listeners.delete(name);
    };
    return Prom.resolve(freeze(unlisten));
  };

  // Called by the shell with the event's name and payload text as arguments.
  const deliver = (key, event, payloadText) => {
    if (key !== token) return false;
    const group = listeners.get(event);
    if (!group) return true;
    for (const [id, handler] of [...group]) {
      let payload;
      try {
        payload = parse(payloadText);
      } catch (e) {
        return false;
      }
      try {
        handler({ event, id, payload });
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    }
    return true;
  };

  const fixed = (value, enumerable) => ({ value, enumerable, configurable: false, writable: false });
  define(window, "__BERTHLARK_IPC__", fixed(freeze({ invoke: freeze(invoke), listen: freeze(listen) }), true));
  define(window, "__BERTHLARK_SHELL__", fixed(true, true));
  define(window, "__BERTHLARK_DELIVER__", fixed(freeze(deliver), false));
})();
)JS";

// The names t, e and p are bound by the caller as string arguments. The result is false when the
// script did not install its function, for instance because its origin check returned early.
constexpr std::string_view kDeliver =
    "return typeof window.__BERTHLARK_DELIVER__ === \"function\" && "
    "window.__BERTHLARK_DELIVER__(t, e, p);";

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder cannot make the loop run forever.
std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string js_string(const std::string& s) {
  return Json(s).dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Differences are gathered with OR over the full length, so the time taken does not show where the
// first mismatch lies. For 'a' (0x61) against 'b' (0x62) the XOR is 0x03, and diff stays nonzero
// from then on. Only a length mismatch returns early.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace

std::string new_token() {
  std::uint8_t bytes[16];
  if (getentropy(bytes, sizeof bytes) != 0) {
    throw std::runtime_error("no random source for the bridge token");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The high four bits come first, so the byte 0xa7 becomes "a7" and 16 bytes give 32 characters.
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::string bridge_script(const std::string& token, const std::string& origin) {
  std::string script(kScript);
  script = replace_all(std::move(script), "@ORIGIN@", js_string(origin));
  script = replace_all(std::move(script), "@TOKEN@", js_string(token));
  script = replace_all(std::move(script), "@HANDLER@", js_string(std::string(kMessageHandler)));
  return script;
}

std::string_view deliver_function() { return kDeliver; }

std::optional<Call> read_call(std::string_view message, std::string_view token) {
  // With exceptions turned off, malformed text gives a discarded value, which the next line treats
  // like any non-object.
  Json msg = Json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return std::nullopt;
  auto t = msg.find("token");
  if (t == msg.end() || !t->is_string() ||
      !equal_in_constant_time(t->get_ref<const std::string&>(), token)) {
    return std::nullopt;
  }
  auto c = msg.find("cmd");
  if (c == msg.end() || !c->is_string()) return std::nullopt;
  Call call;
  call.cmd = c->get<std::string>();
  auto a = msg.find("args");
  // A missing "args" becomes JSON null, so a command sees the same value as when the page sends
  // null.
  call.args = a == msg.end() ? Json() : *a;
  return call;
}

// value_json is inserted as it is, so it must already be one complete JSON value. An empty string
// would leave the reply unparsable, and the page would reject the call as unreadable.
std::string ok_reply(const std::string& value_json) {
  return "{\"ok\":true,\"value\":" + value_json + "}";
}

std::string error_reply(const std::string& text) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = text;
  // Error text may hold bytes that are not UTF-8; replacing them keeps dump from throwing while an
  // error is being reported.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool same_origin(std::string_view url, std::string_view origin) {
  if (!url.starts_with(origin)) return false;
  if (url.size() == origin.size()) return true;
  char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace berthlark::shell
