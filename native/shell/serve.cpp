#include "shell/serve.hpp"

namespace berthlark::shell {

namespace {

void add_headers(Response& r, const std::string& policy) {
  // A page reads Content-Type from the headers, not from the response's own MIME field.
  r.headers = {
      {"Content-Type", r.content_type},
      {"Content-Security-Policy", policy},
      {"X-Content-Type-Options", "nosniff"},
  };
}

}  // namespace

Response not_found(const std::string& policy) {
  // fetch() must see a real status, so a missing file is an answer, not a load error.
  Response r;
  r.status = 404;
  r.reason = "Not Found";
  r.content_type = "text/plain; charset=utf-8";
  r.body = "Not Found";
  add_headers(r, policy);
  return r;
}

Response serve(const assets::AssetTable& table, const std::string& policy, std::string_view path) {
  const assets::Asset* asset = assets::find(table, path);
  if (!asset) return not_found(policy);
  Response r;
  r.status = 200;
  r.reason = "OK";
  r.content_type = std::string(assets::mime_type(asset->path));
  r.body = assets::decompress(*asset);
  add_headers(r, policy);
  return r;
}

}  // namespace berthlark::shell
