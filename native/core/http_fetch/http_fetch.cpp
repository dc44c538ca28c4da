#include "http_fetch/http_fetch.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "config/config.hpp"
#include "http_fetch/trust.hpp"
#include "ipc/failure.hpp"
#include "text/ascii.hpp"

namespace berthlark::http_fetch {

namespace {

using ipc::ArgType;
using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string kFetch = "plugin:http|fetch";
const std::string kSend = "plugin:http|fetch_send";
const std::string kRead = "plugin:http|fetch_read_body";
const std::string kCancel = "plugin:http|fetch_cancel";
const std::string kCancelBody = "plugin:http|fetch_cancel_body";

// The body waits in memory up to this much before the transfer is paused; reads below the
// low mark let it go on. The page drains 64 KiB per call.
constexpr std::size_t kHighWater = 1024 * 1024;
constexpr std::size_t kLowWater = 256 * 1024;

enum class Redirect { Follow, Manual, Error };

bool ieq(std::string_view a, std::string_view b) { return text::iequals(a, b); }

std::string upper(std::string_view s) { return text::to_upper(s); }

// Response bytes are Latin-1 in a header (the page's Headers are byte strings); JSON wants UTF-8.
std::string latin1_to_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (unsigned char c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<std::string> from_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Scheme, host and port of an absolute URL, for the same-origin test of a redirect hop.
std::string origin_of(const std::string& url) {
  std::string out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    for (auto part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
      char* v = nullptr;
      if (curl_url_get(u, part, &v, CURLU_DEFAULT_PORT) == CURLUE_OK && v) out += v;
      out += '|';
      curl_free(v);
    }
  }
  curl_url_cleanup(u);
  return out;
}

// `location` resolved against `base`; nullopt when it is no URL at all.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  std::optional<std::string> out;
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &v, 0) == CURLUE_OK && v) out = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  return out;
}

// One request, owned by the engine thread once registered.
struct Request {
  std::uint64_t id = 0;
  std::string url;  // the hop being dialled
  std::string method;
  Pairs headers;
  std::optional<std::string> body;
  Redirect redirect = Redirect::Follow;
  int hops = 0;

  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  bool sent = false;

  // The response being read.
  long status = 0;
  std::string status_text;
  Pairs response_headers;
  bool head_done = false;
  // The transfer was stopped on purpose after the head: a hop to dial, or a failure of ours.
  bool stopped = false;
  std::optional<std::string> next_url;
  std::optional<std::string> stop_failure;  // the whole text for fetch_send
  std::optional<std::string> body_error;    // libcurl's description, for fetch_read_body

  std::deque<std::string> chunks;
  std::size_t buffered = 0;
  bool paused = false;
  bool eof = false;

  std::optional<ipc::Reply> head_waiter;
  std::optional<ipc::Reply> body_waiter;

  ~Request() {
    if (easy) curl_easy_cleanup(easy);
    if (header_list) curl_slist_free_all(header_list);
  }
};

using RequestPtr = std::shared_ptr<Request>;

Json head_json(const Request& r) {
  Json head = Json::object();
  head["status"] = r.status;
  head["statusText"] = latin1_to_utf8(r.status_text);
  head["url"] = r.url;
  Json list = Json::array();
  for (const auto& [n, v] : r.response_headers) list.push_back(Json::array({n, latin1_to_utf8(v)}));
  head["headers"] = std::move(list);
  return head;
}

std::string unknown(const std::string& cmd, std::uint64_t id) {
  return cmd + ": unknown request " + std::to_string(id);
}

class Engine {
 public:
  static Engine& instance() {
    // Leaked on purpose: the thread is never joined; the process ends with the window loop.
    static Engine* engine = new Engine();
    return *engine;
  }

  // Runs `op` on the engine thread, in order.
  void post(std::function<void()> op) {
    {
      std::lock_guard lock(mu_);
      ops_.push_back(std::move(op));
    }
    curl_multi_wakeup(multi_);
  }

  // Whether the engine was ever started (a reload before any fetch has nothing to end).
  static bool started() { return started_.load(); }

  std::uint64_t next_id() { return ++last_id_; }
  std::size_t live() const { return live_.load(); }

  void add(RequestPtr r) {
    requests_[r->id] = std::move(r);
    live_ = requests_.size();
  }

  RequestPtr find(std::uint64_t id) const {
    auto it = requests_.find(id);
    return it == requests_.end() ? nullptr : it->second;
  }

  // Drops a request: its transfer stops (closing its connection when unfinished) and the
  // calls still waiting on it fail.
  void drop(const RequestPtr& r, const std::string& why) {
    detach(*r);
    for (auto* waiter : {&r->head_waiter, &r->body_waiter}) {
      if (*waiter)
        (*waiter)->fail((*waiter)->command() + ": request " + std::to_string(r->id) + why);
      waiter->reset();
    }
    requests_.erase(r->id);
    live_ = requests_.size();
  }

  void drop_all(const std::string& why) {
    while (!requests_.empty()) drop(requests_.begin()->second, why);
  }

  void send(const RequestPtr& r, ipc::Reply reply) {
    r->sent = true;
    r->head_waiter = std::move(reply);
    if (auto failure = start(*r)) fail_request(r, *failure);
  }

  void read(const RequestPtr& r, ipc::Reply reply) {
    if (!r->chunks.empty()) {
      reply.ok(Json(to_base64(take_chunk(*r))));
      resume(*r);
      return;
    }
    if (r->body_error) {
      reply.fail(kRead + ": " + *r->body_error);
      drop(r, "");
      return;
    }
    if (r->eof) {
      reply.ok(Json(nullptr));
      drop(r, "");
      return;
    }
    r->body_waiter = std::move(reply);
    resume(*r);
  }

 private:
  Engine() {
    init_curl();
    multi_ = curl_multi_init();
    std::thread([this] { loop(); }).detach();
    started_ = true;
  }

  void loop() {
    for (;;) {
      std::deque<std::function<void()>> ops;
      {
        std::lock_guard lock(mu_);
        ops.swap(ops_);
      }
      for (auto& op : ops) op();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Request* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        CURLcode rc = msg->data.result;
        if (raw) finished(raw->id, rc);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  // Takes the transfer out of the multi handle and frees it.
  void detach(Request& r) {
    if (!r.easy) return;
    curl_multi_remove_handle(multi_, r.easy);
    curl_easy_cleanup(r.easy);
    r.easy = nullptr;
    if (r.header_list) curl_slist_free_all(r.header_list);
    r.header_list = nullptr;
  }

  void fail_request(const RequestPtr& r, const std::string& text) {
    if (r->head_waiter) r->head_waiter->fail(text);
    r->head_waiter.reset();
    drop(r, " ended");
  }

  // Up to kChunkBytes of what is buffered, in order.
  static std::string take_chunk(Request& r) {
    std::string out;
    while (!r.chunks.empty() && out.size() < kChunkBytes) {
      std::string& front = r.chunks.front();
      std::size_t room = kChunkBytes - out.size();
      if (front.size() <= room) {
        out += front;
        r.chunks.pop_front();
      } else {
        out.append(front, 0, room);
        front.erase(0, room);
      }
    }
    r.buffered -= out.size();
    return out;
  }

  void resume(Request& r) {
    if (r.paused && r.easy && r.buffered < kLowWater) {
      r.paused = false;
      curl_easy_pause(r.easy, CURLPAUSE_CONT);
    }
  }

  // Sets up and adds the transfer of the current hop; a text when it cannot start.
  std::optional<std::string> start(Request& r) {
    r.easy = curl_easy_init();
    if (!r.easy) return kSend + ": cannot create a transfer";
    CURL* e = r.easy;
    r.error[0] = '\0';
    r.status = 0;
    r.status_text.clear();
    r.response_headers.clear();
    r.head_done = false;
    r.stopped = false;
    r.next_url.reset();
    r.stop_failure.reset();

    curl_easy_setopt(e, CURLOPT_PRIVATE, &r);
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r.error);
    secure(e);
    // Redirects are followed here, hop by hop, so each is checked before it is dialled.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r);
    const auto& app = config::app_config();
    std::string agent = app.product_name + "/" + app.version;
    curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());

    if (r.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
      if (r.body || r.method == "POST") {
        const std::string& b = r.body ? *r.body : empty_;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(b.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, b.data());
      }
    }

    bool content_type = false;
    for (const auto& [name, value] : r.headers) {
      content_type = content_type || ieq(name, "Content-Type");
      // "Name;" is libcurl's way to send a header with an empty value.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      r.header_list = curl_slist_append(r.header_list, line.c_str());
    }
    // libcurl would add a form type to a body and wait for 100-continue on a large one.
    if (!content_type) r.header_list = curl_slist_append(r.header_list, "Content-Type:");
    r.header_list = curl_slist_append(r.header_list, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r.header_list);

    if (curl_multi_add_handle(multi_, e) != CURLM_OK) return kSend + ": cannot start the transfer";
    return std::nullopt;
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto& r = *static_cast<Request*>(user);
    std::string_view line(data, size * n);
    if (r.head_done) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
      // A status line starts a response (an interim 1xx, or the next after it).
      r.response_headers.clear();
      r.status = 0;
      r.status_text.clear();
      auto sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view rest = line.substr(sp + 1);
        auto sp2 = rest.find(' ');
        std::string code(rest.substr(0, sp2 == std::string_view::npos ? rest.size() : sp2));
        r.status = std::strtol(code.c_str(), nullptr, 10);
        if (sp2 != std::string_view::npos)
          r.status_text = std::string(trim_ows(rest.substr(sp2 + 1)));
      }
      return line.size();
    }
    if (line == "\r\n" || line == "\n") {
      if (r.status >= 100 && r.status < 200) return line.size();
      return head_end(r) ? line.size() : 0;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !r.response_headers.empty()) {
      r.response_headers.back().second += " " + std::string(trim_ows(line));
      return line.size();
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    std::string_view name = line.substr(0, colon);
    if (!is_token(name)) return line.size();  // the page's Headers would refuse it
    r.response_headers.emplace_back(std::string(name),
                                    std::string(trim_ows(line.substr(colon + 1))));
    return line.size();
  }

  // The head of a final (non-1xx) response is in. False stops the transfer: a redirect to
  // follow, or one that fails.
  static bool head_end(Request& r) {
    if (is_redirect_status(r.status) && r.redirect != Redirect::Manual) {
      std::optional<std::string> location;
      for (const auto& [n, v] : r.response_headers) {
        if (ieq(n, "Location")) location = v;
      }
      if (r.redirect == Redirect::Error) {
        r.stop_failure = kSend + ": redirect refused: " + std::to_string(r.status) +
                         (location ? " to " + latin1_to_utf8(*location) : "");
        r.stopped = true;
        return false;
      }
      if (location) {
        auto next = resolve(r.url, *location);
        if (!next) {
          r.stop_failure = kSend + ": invalid redirect location " + latin1_to_utf8(*location);
        } else if (!in_https_scope(*next)) {
          r.stop_failure = https_scope_refusal(*next);
        } else if (r.hops >= kMaxRedirects) {
          r.stop_failure = kSend + ": " + curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
        } else {
          r.next_url = std::move(next);
        }
        r.stopped = true;
        return false;
      }
    }
    r.head_done = true;
    if (r.head_waiter) {
      r.head_waiter->ok(head_json(r));
      r.head_waiter.reset();
    }
    return true;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& r = *static_cast<Request*>(user);
    std::size_t len = size * n;
    if (!r.head_done) return len;
    if (r.buffered >= kHighWater) {
      r.paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this data and hands it over again
    }
    r.chunks.emplace_back(data, len);
    r.buffered += len;
    if (r.body_waiter) {
      r.body_waiter->ok(Json(to_base64(take_chunk(r))));
      r.body_waiter.reset();
    }
    return len;
  }

  // The transfer of request `id` has ended with `rc`.
  void finished(std::uint64_t id, CURLcode rc) {
    RequestPtr r = find(id);
    if (!r) return;
    std::string detail = r->error[0] ? std::string(r->error) : curl_easy_strerror(rc);
    detach(*r);
    if (r->stopped && r->next_url) {
      hop(*r);
      if (auto failure = start(*r)) fail_request(r, *failure);
      return;
    }
    if (r->stopped && r->stop_failure) return fail_request(r, *r->stop_failure);
    if (rc != CURLE_OK) {
      if (!r->head_done) return fail_request(r, kSend + ": " + detail);
      r->body_error = detail;
    } else if (!r->head_done) {
      // A response without a body callback still had a head; report it.
      r->head_done = true;
      if (r->head_waiter) r->head_waiter->ok(head_json(*r));
      r->head_waiter.reset();
    }
    r->eof = true;
    if (r->body_waiter) {
      ipc::Reply waiter = std::move(*r->body_waiter);
      r->body_waiter.reset();
      read(r, std::move(waiter));
    }
  }

  // Prepares the next hop of a followed redirect, as a browser's fetch does.
  static void hop(Request& r) {
    std::string next = *r.next_url;
    long s = r.status;
    if (((s == 301 || s == 302) && r.method == "POST") ||
        (s == 303 && r.method != "GET" && r.method != "HEAD")) {
      r.method = "GET";
      r.body.reset();
      std::erase_if(r.headers, [](const auto& h) {
        return ieq(h.first, "Content-Type") || ieq(h.first, "Content-Encoding") ||
               ieq(h.first, "Content-Language") || ieq(h.first, "Content-Location") ||
               ieq(h.first, "Content-Length");
      });
    }
    // Credentials meant for one origin do not travel to another.
    if (origin_of(next) != origin_of(r.url)) {
      std::erase_if(r.headers, [](const auto& h) { return ieq(h.first, "Authorization"); });
    }
    r.url = std::move(next);
    r.hops += 1;
  }

  CURLM* multi_ = nullptr;
  std::mutex mu_;
  std::deque<std::function<void()>> ops_;
  std::map<std::uint64_t, RequestPtr> requests_;  // engine thread only
  std::atomic<std::uint64_t> last_id_{0};
  std::atomic<std::size_t> live_{0};
  const std::string empty_;
  static inline std::atomic<bool> started_{false};
};

// Headers that frame the message or the connection belong to libcurl: a page that set them
// could desynchronise a connection shared with later requests. Left out, as a browser's fetch
// leaves them out.
bool is_transport_header(std::string_view name) {
  for (const char* h : {"Connection", "Content-Length", "Expect", "Host", "Keep-Alive", "TE",
                        "Trailer", "Transfer-Encoding", "Upgrade"}) {
    if (ieq(name, h)) return true;
  }
  return false;
}

std::string method_of(const std::string& given) {
  if (!is_token(given)) throw ipc::Failure(kFetch + ": invalid method " + given);
  std::string up = upper(given);
  if (up == "CONNECT" || up == "TRACE" || up == "TRACK") {
    throw ipc::Failure(kFetch + ": method " + given + " is not allowed");
  }
  // The fetch standard's normalisation: these six go upper-case, any other stays as given.
  for (const char* m : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"}) {
    if (up == m) return up;
  }
  return given;
}

void fetch(const ipc::Args& a, const ipc::CallContext&, const ipc::Reply& reply) {
  auto r = std::make_shared<Request>();
  r->url = a.text("url");
  r->method = method_of(a.text("method"));
  for (auto& [name, value] : a.text_pairs("headers")) {
    if (!is_token(name) || !is_header_value(value)) {
      throw ipc::Failure(kFetch + ": invalid header " + name);
    }
    if (!is_transport_header(name)) r->headers.emplace_back(std::move(name), std::move(value));
  }
  if (auto body = a.opt_text("body")) {
    r->body = from_base64(*body);
    if (!r->body) throw ipc::Failure(kFetch + ": the body is not Base64");
    if (r->method == "GET" || r->method == "HEAD") {
      throw ipc::Failure(kFetch + ": a " + r->method + " request cannot have a body");
    }
  }
  if (auto mode = a.opt_text("redirect")) {
    if (*mode == "follow")
      r->redirect = Redirect::Follow;
    else if (*mode == "manual")
      r->redirect = Redirect::Manual;
    else if (*mode == "error")
      r->redirect = Redirect::Error;
    else
      throw ipc::Failure(kFetch + ": invalid redirect " + *mode);
  }
  Engine& engine = Engine::instance();
  r->id = engine.next_id();
  engine.post([&engine, r, reply] {
    engine.add(r);
    reply.ok(Json(r->id));
  });
}

// A body that finds its request on the engine thread and hands it to `fn`.
ipc::Body on_request(const std::string& cmd,
                     std::function<void(Engine&, const RequestPtr&, const ipc::Reply&)> fn) {
  return [cmd, fn](const ipc::Args& a, const ipc::CallContext&, const ipc::Reply& reply) {
    auto id = static_cast<std::uint64_t>(a.integer("rid"));
    Engine& engine = Engine::instance();
    engine.post([&engine, cmd, fn, id, reply] {
      RequestPtr r = engine.find(id);
      if (!r) return reply.fail(unknown(cmd, id));
      fn(engine, r, reply);
    });
  };
}

}  // namespace

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return std::all_of(s.begin(), s.end(), [&](char c) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum || kExtra.find(c) != std::string_view::npos;
  });
}

bool is_header_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool in_https_scope(const std::string& url) {
  return text::istarts_with(url, "https://") && url.size() > 8 && url[8] != '/';
}

std::string https_scope_refusal(const std::string& url) {
  return "plugin:http|fetch: URL outside the scope https://*/*: " + url;
}

std::optional<std::string> admit_fetch(const Json& args) {
  if (!args.is_object()) return std::nullopt;  // the argument decoding refuses it
  auto it = args.find("url");
  std::string url = it != args.end() && it->is_string() ? it->get<std::string>() : "";
  if (in_https_scope(url)) return std::nullopt;
  return https_scope_refusal(url);
}

std::vector<ipc::Command> commands() {
  using enum ipc::RunPlace;
  constexpr bool req = true;
  constexpr bool opt = false;
  std::vector<ipc::Command> out;
  out.push_back({"fetch",
                 {{"url", ArgType::Text, req},
                  {"method", ArgType::Text, req},
                  {"headers", ArgType::TextPairs, req},
                  {"body", ArgType::Text, opt},
                  {"redirect", ArgType::Text, opt}},
                 Task,
                 fetch,
                 admit_fetch});
  std::vector<ipc::ArgSpec> rid{{"rid", ArgType::NonNegInt, req}};
  out.push_back({"fetch_send", rid, Task,
                 on_request(kSend, [](Engine& e, const RequestPtr& r, const ipc::Reply& reply) {
                   if (r->sent) {
                     return reply.fail(kSend + ": request " + std::to_string(r->id) +
                                       " was already sent");
                   }
                   e.send(r, reply);
                 })});
  out.push_back({"fetch_read_body", rid, Task,
                 on_request(kRead, [](Engine& e, const RequestPtr& r, const ipc::Reply& reply) {
                   if (!r->head_done) {
                     return reply.fail(kRead + ": request " + std::to_string(r->id) +
                                       " has no response yet");
                   }
                   if (r->body_waiter) {
                     return reply.fail(kRead + ": request " + std::to_string(r->id) +
                                       " is already being read");
                   }
                   e.read(r, reply);
                 })});
  auto cancel = [](Engine& e, const RequestPtr& r, const ipc::Reply& reply) {
    e.drop(r, " was cancelled");
    reply.ok(Json(nullptr));
  };
  out.push_back({"fetch_cancel", rid, Task, on_request(kCancel, cancel)});
  out.push_back({"fetch_cancel_body", rid, Task, on_request(kCancelBody, cancel)});
  return out;
}

void cancel_all() {
  if (!Engine::started()) return;
  Engine& engine = Engine::instance();
  engine.post([&engine] { engine.drop_all(" was cancelled: the page was reloaded"); });
}

std::size_t live_requests() { return Engine::started() ? Engine::instance().live() : 0; }

}  // namespace berthlark::http_fetch
