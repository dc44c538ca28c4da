#include "httpd/connection.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "text/ascii.hpp"

namespace berthlark::httpd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A request the parser could not read: the peer gets the standard 400, not a bare close.
bool malformed(beast::error_code ec) {
  using e = http::error;
  for (e bad : {e::bad_line_ending, e::bad_method, e::bad_target, e::bad_version, e::bad_field,
                e::bad_value, e::bad_content_length, e::bad_transfer_encoding, e::bad_chunk,
                e::bad_chunk_extension, e::bad_obs_fold}) {
    if (ec == bad) return true;
  }
  return false;
}

// Framing the server cannot trust: a body whose length is unknowable (a transfer coding whose
// last is not chunked), both a transfer coding and a length, or a Host line missing on
// HTTP/1.1 or given twice. Such a request is refused before anything acts on it.
bool unsafe_framing(const Request& req) {
  auto te = req.equal_range(http::field::transfer_encoding);
  if (te.first != te.second) {
    if (req.count(http::field::content_length) != 0) return true;
    beast::string_view last;
    for (auto it = te.first; it != te.second; ++it) {
      for (auto coding : http::token_list(it->value())) last = coding;
    }
    if (!text::iequals(std::string_view(last.data(), last.size()), "chunked")) return true;
  }
  auto hosts = req.count(http::field::host);
  return hosts > 1 || (hosts == 0 && req.version() >= 11);
}

// Every handler of one connection runs on the strand its socket was accepted on, so the
// stream's own time-out handler never runs beside a completion, and the deadline is set only
// between operations.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Limits& limits, Answer answer, std::function<void()> ended)
      : stream_(std::move(socket)),
        limits_(limits),
        answer_(std::move(answer)),
        ended_(std::move(ended)) {}
  ~Session() {
    if (ended_) ended_();
  }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

 private:
  void read_header() {
    parser_.emplace();
    parser_->header_limit(limits_.header_bytes);
    parser_->body_limit(limits_.body_bytes);
    stream_.expires_after(limits_.request_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) return refuse(limits_.header_refusal);
    if (ec == http::error::body_limit) return refuse(limits_.body_refusal);
    if (malformed(ec)) return refuse(http::status::bad_request);
    if (ec) return close();
    const auto& req = parser_->get();
    if (unsafe_framing(req)) return refuse(http::status::bad_request);
    if (auto expect = req[http::field::expect];
        text::iequals(std::string_view(expect.data(), expect.size()), "100-continue")) {
      auto length = parser_->content_length();
      if (length && *length > limits_.body_bytes) return refuse(limits_.body_refusal);
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     req.version());
      stream_.expires_after(limits_.request_time);
      http::async_write(stream_, *cont,
                        [self = shared_from_this(), cont](beast::error_code ec, std::size_t) {
                          if (ec) return self->close();
                          self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec == http::error::body_limit) {
                         return self->refuse(self->limits_.body_refusal);
                       }
                       if (malformed(ec)) return self->refuse(http::status::bad_request);
                       if (ec) return self->close();
                       self->respond();
                     });
  }

  void respond() {
    auto& req = parser_->get();
    auto res = std::make_shared<Response>(answer_(req));
    res->version(req.version());
    res->keep_alive(req.keep_alive());
    res->prepare_payload();
    write(res);
  }

  void refuse(http::status status) {
    auto res = std::make_shared<Response>(status, 11);
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = std::string(http::obsolete_reason(status));
    res->keep_alive(false);
    res->prepare_payload();
    write(res);
  }

  void write(std::shared_ptr<Response> res) {
    stream_.expires_after(limits_.request_time);
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (!res->keep_alive()) return self->drain_and_close();
                        self->read_header();  // an idle keep-alive connection gets a new term
                      });
  }

  // Closing with unread request bytes would reset the connection and could destroy the
  // answer before the peer reads it: end our side, then read and drop for a moment.
  void drain_and_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(1));
    drain_.resize(limits_.drain_chunk);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->drained_ += n;
                              if (ec || self->drained_ > self->limits_.drain_bytes) {
                                return self->close();
                              }
                              self->drain();
                            });
  }

  // Runs with no operation pending; the stream's close also cancels its timers.
  void close() {
    if (closed_) return;
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Limits limits_;
  Answer answer_;
  std::function<void()> ended_;
  std::vector<char> drain_;
  std::size_t drained_ = 0;
  bool closed_ = false;
};

}  // namespace

void serve(tcp::socket socket, const Limits& limits, Answer answer, std::function<void()> ended) {
  std::make_shared<Session>(std::move(socket), limits, std::move(answer), std::move(ended))
      ->start();
}

}  // namespace berthlark::httpd
