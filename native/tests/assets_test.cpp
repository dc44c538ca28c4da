/*
 * Checks the asset packer, the table lookup, the MIME types and decompression. The tests that need
 * a table pack the same fixture folder anew and compare the result with a second source: the files
 * read straight from disk, hashes made by the openssl command, or a small program compiled from
 * the generated sources. A packed table is turned into entries, the entries into a table view, and
 * lookups run on that view.
 */
#include "assets/assets.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/pack.hpp"
#include "support/run_command.hpp"

namespace fs = std::filesystem;
using namespace berthlark::assets;

namespace {

const fs::path kFixture = fs::path(BERTHLARK_SOURCE_DIR) / "native/tests/fixtures/pack";

using berthlark::test::Outcome;
using berthlark::test::quote;
using berthlark::test::run;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the fixture with its bytes, keyed the way the table keys it.
std::map<std::string, std::string> fixture_files() {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(kFixture)) {
    if (e.is_regular_file()) {
      // generic_string() joins with "/" on every platform, so img/logo.png below the fixture gets
      // the key "/img/logo.png".
      files["/" + fs::relative(e.path(), kFixture).generic_string()] = read_file(e.path());
    }
  }
  return files;
}

// The policy source for a file as computed by openssl, independently of libsodium.
std::string openssl_hash(const fs::path& file) {
  // Needs openssl and base64 on the path. The 32 raw digest bytes become 44 Base64 characters.
  const Outcome r = run("openssl dgst -sha256 -binary " + quote(file) + " | base64");
  EXPECT_EQ(r.status, 0) << r.output;
  // base64 ends its output with a newline, which has to go before the closing quote is added.
  std::string b64 = r.output;
  while (!b64.empty() && (b64.back() == '\n' || b64.back() == '\r')) b64.pop_back();
  return "'sha256-" + b64 + "'";
}

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs a writable string and not a
    // literal.
    std::string tmpl = (fs::temp_directory_path() / "berthlark-assets-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // With an error code, remove_all reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Two digits make one byte: "a5ff" gives 0xA5, 0xFF. An odd last digit is dropped, and a pair that
// does not start with a hex digit makes stoi throw.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

TEST(PackTest, StoresEveryFileUnderItsSlashPathAndRoundTrips) {
  const auto files = fixture_files();
  // Pins the fixture itself: adding or removing a file there means changing this number and the
  // list of keys below.
  ASSERT_EQ(files.size(), 6u);
  const PackedTable table = pack_directory(kFixture);

  std::vector<std::string> keys;
  for (const auto& f : table.files) keys.push_back(f.path);
  // The order counts too: keys are sorted by their characters, so "/app.mjs" comes before
  // "/assets/..." ('p' before 's') and "chunk.js" before "chunk.js.map".
  const std::vector<std::string> expected = {
      "/app.mjs",          "/assets/nested/chunk.js", "/assets/nested/chunk.js.map",
      "/assets/style.css", "/img/logo.png",           "/index.html"};
  EXPECT_EQ(keys, expected);

  const auto entries = asset_entries(table);
  const AssetTable view{entries, script_hashes(table)};
  for (const auto& [path, bytes] : files) {
    const Asset* asset = find(view, path);
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(asset->raw_size, bytes.size()) << path;
    EXPECT_EQ(decompress(*asset), bytes) << path;
  }
}

TEST(PackTest, HashesExactlyTheScriptFilesAsSha256Does) {
  const PackedTable table = pack_directory(kFixture);
  std::map<std::string, std::string> hashed;
  for (const auto& f : table.files) {
    // An empty hash marks a file that is not a script. The source map must stay out although its
    // name contains ".js".
    if (!f.script_hash.empty()) hashed[f.path] = f.script_hash;
  }
  const std::map<std::string, std::string> expected = {
      {"/app.mjs", openssl_hash(kFixture / "app.mjs")},
      {"/assets/nested/chunk.js", openssl_hash(kFixture / "assets/nested/chunk.js")},
  };
  EXPECT_EQ(hashed, expected);
  // The list for the policy must follow the order of the table's files, so "/app.mjs" comes first.
  EXPECT_EQ(
      script_hashes(table),
      (std::vector<std::string>{expected.at("/app.mjs"), expected.at("/assets/nested/chunk.js")}));
}

TEST(PackTest, RefusesAFolderThatIsNotThere) {
  EXPECT_THROW(pack_directory(kFixture / "missing"), std::runtime_error);
}

// The generated sources are what the program links: compile them with a small reader and
// check that every entry points at its own compressed bytes.
TEST(PackTest, GeneratedSourcesEmbedTheTable) {
  TempDir tmp;
  const PackedTable table = pack_directory(kFixture);
  write_sources(table, tmp.path);
  // The stream is a temporary that closes at the end of this statement, so the source is fully
  // written before the compiler reads it.
  std::ofstream(tmp.path / "dump.cpp") << R"(
#include <cstdio>
#include "assets/assets.hpp"
int main() {
  const auto& t = berthlark::assets::embedded();
  for (const auto& a : t.entries) {
    std::printf("%.*s %zu ", static_cast<int>(a.path.size()), a.path.data(), a.raw_size);
    for (std::size_t i = 0; i < a.size; ++i) std::printf("%02x", a.data[i]);
    std::printf("\n");
  }
  for (const auto& h : t.script_hashes) std::printf("hash %s\n", h.c_str());
}
)";
  const fs::path exe = tmp.path / "dump";
  // Needs a C++ compiler at test time. The index source and the assembler file with the bytes are
  // linked together, as neither is enough alone.
  const Outcome build =
      run("c++ -std=c++20 -I" + quote(fs::path(BERTHLARK_SOURCE_DIR) / "native/core") + " " +
          quote(tmp.path / "dump.cpp") + " " + quote(tmp.path / "assets_index.cpp") + " " +
          quote(tmp.path / "assets_blob.S") + " -o " + quote(exe));
  ASSERT_EQ(build.status, 0) << build.output;
  const Outcome dump = run(quote(exe));
  ASSERT_EQ(dump.status, 0) << dump.output;

  const auto files = fixture_files();
  std::istringstream lines(dump.output);
  std::string word;
  std::vector<std::string> paths, hashes;
  while (lines >> word) {
    // Reading by words works because the fixture's paths hold no spaces, and a path cannot be
    // taken for "hash" since it starts with "/".
    if (word == "hash") {
      lines >> word;
      hashes.push_back(word);
      continue;
    }
    std::size_t raw_size = 0;
    std::string hex;
    lines >> raw_size >> hex;
    const auto data = from_hex(hex);
    // The asset points into `data`, which must live until decompress is done.
    const Asset asset{word, data.data(), data.size(), raw_size};
    ASSERT_TRUE(files.count(word)) << word;
    EXPECT_EQ(decompress(asset), files.at(word)) << word;
    paths.push_back(word);
  }
  // The loop sees only the entries that were printed; the count catches one that was left out.
  EXPECT_EQ(paths.size(), files.size());
  EXPECT_EQ(hashes, script_hashes(table));
}

TEST(AssetsTest, LookupIsExactWithoutQueryOrFragment) {
  const PackedTable table = pack_directory(kFixture);
  const auto entries = asset_entries(table);
  const AssetTable view{entries, {}};
  // The query and fragment are cut off first, so "/?view=crew#top" becomes "/" and then
  // "/index.html". Nothing else is adjusted: case counts, ".." is not resolved, and a path without
  // its leading slash finds nothing.
  const struct {
    const char* request;
    const char* found;  // nullptr: no entry
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html?view=crew", "/index.html"},
      {"/index.html#frag", "/index.html"},
      {"/?view=crew#top", "/index.html"},
      {"/#frag", "/index.html"},
      {"/assets/style.css?v=2#x", "/assets/style.css"},
      {"/assets/nested/chunk.js", "/assets/nested/chunk.js"},
      {"/unknown.js", nullptr},
      {"/INDEX.HTML", nullptr},
      {"index.html", nullptr},
      {"/assets/", nullptr},
      {"/assets/nested/../style.css", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const Asset* asset = find(view, c.request);
    if (c.found == nullptr) {
      EXPECT_EQ(asset, nullptr) << c.request;
    } else {
      ASSERT_NE(asset, nullptr) << c.request;
      EXPECT_EQ(asset->path, c.found) << c.request;
    }
  }
}

TEST(AssetsTest, MimeTypeByExtension) {
  // The last extension decides, in either case: "index.js.map" is JSON and "/APP.JS" a script. A
  // dot in a folder name or at the very end is no extension, so those fall back to
  // application/octet-stream.
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/assets/index-abc.js", "text/javascript"},
      {"/worker.mjs", "text/javascript"},
      {"/APP.JS", "text/javascript"},
      {"/index.html", "text/html"},
      {"/assets/index.css", "text/css"},
      {"/data.json", "application/json"},
      {"/assets/index.js.map", "application/json"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/favicon.svg", "image/svg+xml"},
      {"/app_icon_192.png", "image/png"},
      {"/app_icon.jpg", "image/jpeg"},
      {"/hero.webp", "image/webp"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/router.wasm", "application/wasm"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.d/readme", "application/octet-stream"},
      {"/archive.tar.zst", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

TEST(AssetsTest, DamagedEntryDoesNotDecompress) {
  const PackedTable table = pack_directory(kFixture);
  auto entries = asset_entries(table);
  const Asset* html = find(AssetTable{entries, {}}, "/index.html");
  ASSERT_NE(html, nullptr);
  Asset wrong_size = *html;
  // The compressed bytes stay intact here; only the stated size is one too large, so decompress
  // has to compare it with what came out.
  wrong_size.raw_size += 1;
  EXPECT_THROW(decompress(wrong_size), std::runtime_error);
  const std::vector<std::uint8_t> junk(64, 0xA5);
  EXPECT_THROW(decompress(Asset{"/x", junk.data(), junk.size(), 100}), std::runtime_error);
}
