#include "assets/pack.hpp"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace berthlark::assets {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlobSymbol = "berthlark_assets_blob";

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return bytes;
}

void write_file(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

bool is_text(std::string_view path) {
  const std::string_view type = mime_type(path);
  return type.starts_with("text/") || type.ends_with("json") || type.ends_with("+xml") ||
         type == "application/xml";
}

// Formats that carry their own compression gain next to nothing from brotli's slow levels.
bool is_precompressed(std::string_view path) {
  const std::string_view type = mime_type(path);
  return (type.starts_with("image/") && type != "image/svg+xml" && type != "image/x-icon") ||
         type.starts_with("font/woff");
}

std::vector<std::uint8_t> compress(std::string_view raw, int quality, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) throw std::runtime_error("file too large to compress");
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(
          quality, BROTLI_MAX_WINDOW_BITS, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
          raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A C++ string literal of `bytes`: printable ASCII as is, anything else as a three-digit
// octal escape, which cannot run into a following digit.
std::string cxx_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += ch;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  return out + "\"";
}

// An assembler string: the path of the blob for .incbin.
std::string asm_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

bool is_script(std::string_view path) { return mime_type(path) == "text/javascript"; }

std::string script_hash(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

PackedTable pack_directory(const fs::path& dir, int quality) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw std::runtime_error(dir.string() + " is not a folder");
  PackedTable table;
  std::vector<fs::path> sources;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (!it->is_regular_file()) continue;
    PackedFile file;
    // Appended, not "/" + path: GCC 12 at -O3 reports a false -Wrestrict overlap in the
    // insert that operator+(const char*, string&&) does.
    file.path = "/";
    file.path += fs::relative(it->path(), dir).generic_string();
    table.files.push_back(std::move(file));
    sources.push_back(it->path());
  }

  // Compression dominates the build step (quality 11 manages well under 1 MB/s), so files are
  // compressed in parallel; each worker takes the next file in turn.
  std::atomic<std::size_t> next{0};
  std::vector<std::string> errors(table.files.size());
  auto work = [&] {
    for (;;) {
      const std::size_t i = next++;
      if (i >= table.files.size()) break;
      try {
        PackedFile& file = table.files[i];
        const std::string raw = read_file(sources[i]);
        file.raw_size = raw.size();
        const int q = is_precompressed(file.path) ? std::min(quality, 4) : quality;
        file.compressed = compress(raw, q, is_text(file.path));
        if (is_script(file.path)) file.script_hash = script_hash(raw);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    }
  };
  const std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(workers, table.files.size()); ++t)
    threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  for (const auto& e : errors) {
    if (!e.empty()) throw std::runtime_error(e);
  }

  std::sort(table.files.begin(), table.files.end(),
            [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
  return table;
}

std::vector<std::string> script_hashes(const PackedTable& table) {
  std::vector<std::string> hashes;
  for (const auto& file : table.files) {
    if (!file.script_hash.empty()) hashes.push_back(file.script_hash);
  }
  return hashes;
}

std::vector<Asset> asset_entries(const PackedTable& table) {
  std::vector<Asset> entries;
  entries.reserve(table.files.size());
  for (const auto& file : table.files) {
    entries.push_back({file.path, file.compressed.data(), file.compressed.size(), file.raw_size});
  }
  return entries;
}

void write_sources(const PackedTable& table, const fs::path& out_dir) {
  fs::create_directories(out_dir);
  const fs::path blob_path = fs::absolute(out_dir / "assets.bin");

  std::string blob;
  std::ostringstream entries;
  for (const auto& file : table.files) {
    entries << "    {std::string_view(" << cxx_literal(file.path) << ", " << file.path.size()
            << "), " << kBlobSymbol << " + " << blob.size() << ", " << file.compressed.size()
            << ", " << file.raw_size << "},\n";
    blob.append(reinterpret_cast<const char*>(file.compressed.data()), file.compressed.size());
  }
  write_file(blob_path, blob);

  std::ostringstream s;
  s << "// Generated by pack_assets: embeds assets.bin. Do not edit.\n"
    << "#if defined(__APPLE__)\n"
    << "  .section __TEXT,__const\n"
    << "  .globl _" << kBlobSymbol << "\n"
    << "  .p2align 4\n"
    << "_" << kBlobSymbol << ":\n"
    << "  .incbin " << asm_string(blob_path.string()) << "\n"
    << "  .byte 0\n"
    << "#else\n"
    << "  .section .rodata." << kBlobSymbol << ",\"a\"\n"
    << "  .globl " << kBlobSymbol << "\n"
    << "  .hidden " << kBlobSymbol << "\n"
    << "  .type " << kBlobSymbol << ", %object\n"
    << "  .balign 16\n"
    << kBlobSymbol << ":\n"
    << "  .incbin " << asm_string(blob_path.string())
    << "\n"
    // One spare byte, so the symbol is an object even when the table is empty.
    << "  .byte 0\n"
    << "  .size " << kBlobSymbol << ", . - " << kBlobSymbol << "\n"
    << "  .section .note.GNU-stack,\"\",%progbits\n"
    << "#endif\n";
  write_file(out_dir / "assets_blob.S", s.str());

  std::ostringstream c;
  c << "// Generated by pack_assets from the front end's build output. Do not edit.\n"
    << "#include <cstdint>\n#include <string_view>\n\n#include \"assets/assets.hpp\"\n\n"
    << "extern \"C\" const std::uint8_t " << kBlobSymbol << "[];\n\n"
    << "namespace berthlark::assets {\n\nnamespace {\n";
  if (table.files.empty()) {
    c << "const std::span<const Asset> kEntries;\n";
  } else {
    c << "const Asset kEntries[] = {\n" << entries.str() << "};\n";
  }
  c << "}  // namespace\n\nconst AssetTable& embedded() {\n"
    << "  static const AssetTable table{kEntries, {\n";
  for (const auto& hash : script_hashes(table)) c << "    " << cxx_literal(hash) << ",\n";
  c << "  }};\n  return table;\n}\n\n}  // namespace berthlark::assets\n";
  write_file(out_dir / "assets_index.cpp", c.str());
}

}  // namespace berthlark::assets
