#include "hub_service/release.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "http_fetch/download.hpp"
#include "hub_service/listings.hpp"

namespace berthlark::hub_service {

namespace fs = std::filesystem;

net::Result<fs::path> private_install_folder() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return net::failed(ec.message());
  const fs::path folder = temp / kInstallFolder;
  fs::create_directories(temp, ec);
  if (ec) return net::failed(ec.message());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return net::failed(std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return net::failed(std::strerror(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
    return net::failed("the install folder " + folder.string() + " is not private to this user");
  }
  return folder;
}

std::optional<std::string> download(const Release& release, std::string_view name,
                                    const fs::path& folder) {
  const std::string url = release.download_base + "/" + std::string(name);
  if (http_fetch::download_file(url, folder / name)) return "download failed: " + url;
  return std::nullopt;
}

net::Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return net::failed(std::strerror(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      return net::failed(why);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

net::Result<std::string> sha256_hex(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return net::failed("SHA-256 is not available");
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return net::failed(std::strerror(errno));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

std::optional<std::string> expected_digest(std::string_view checksums, std::string_view file_name) {
  auto line = find_checksum_line(checksums, file_name);
  if (!line) return std::nullopt;
  return std::string(first_word(*line));
}

std::string digest_mismatch(std::string_view computed) {
  return "hub download does not match its release checksums: " + std::string(computed);
}

}  // namespace berthlark::hub_service
