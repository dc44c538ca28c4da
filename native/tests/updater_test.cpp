// The updater's own pieces: the signature check against files the update host's signer wrote
// (native/tests/fixtures/updater, by testbed/update-host/write-fixtures.mjs), the version and
// manifest readers, the Linux installer, and the local deployment's generated update key.
#include "updater/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "config/config.hpp"
#include "ipc/json.hpp"
#include "support/run_command.hpp"
#include "updater/linux/install.hpp"
#include "updater/signature.hpp"

namespace fs = std::filesystem;
namespace up = berthlark::updater;
using berthlark::Json;
using berthlark::test::quote;
using berthlark::test::run;

namespace {

// Exercises the updater's parts directly, without the plug-in or a network. Fixture files go
// through verify_package, strings through the version and manifest readers, and temporary files
// through replace_executable. The key tests then compare the compiled-in deployments with the key
// pair in the build folder, and run git and node to search for the secret and to make and use a
// second pair. For verify_package and replace_executable an empty result means success and a
// filled one holds the error text, so EXPECT_FALSE on them asserts success.
const fs::path kRepo = fs::path(BERTHLARK_SOURCE_DIR);
const fs::path kFixtures = kRepo / "native/tests/fixtures/updater";

// A missing file reads as an empty string, which is why tests assert that a file exists or is not
// empty where that matters.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owns a new folder and deletes it at scope end. Keep it a local and do not copy it, or both
// copies would remove the same path. The destructor uses the error_code form because an exception
// leaving a destructor ends the program.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "berthlark-upd-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(UpdateSignature, OnlyTheTrustedKeysSignatureOverTheseBytesForThisVersionPasses) {
  const std::string key = slurp(kFixtures / "public.key");
  const std::string pkg = slurp(kFixtures / "package.bin");
  std::string flipped = pkg;
  // Flips a single bit in the middle and keeps the length, so only the contents can give the
  // change away.
  flipped[flipped.size() / 2] ^= 0x01;
  const std::string good = slurp(kFixtures / "good.sig");
  // Built by appends: GCC 12 at -O3 reads an insert into the string as an overlapping copy.
  auto crlf = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      if (c == '\n') out += '\r';
      out += c;
    }
    return out;
  };
  // Removes the last line. The search starts just before the final newline: for "a\nb\nc\nd\n",
  // size 8, it starts at 6, finds the newline at 5 and keeps the first six characters.
  auto line_dropped = [&] { return good.substr(0, good.rfind('\n', good.size() - 2) + 1); };
  struct Case {
    const char* what;
    std::string key, sig, pkg, version;
    const char* error;  // nullptr: verifies
  };
  // Each row differs from the first in just one input, so the expected error can be put down to
  // that input. The last two damage the key: one loses its first line, the other its last six
  // characters, with a newline put back.
  const Case cases[] = {
      {"good (BLAKE2b-512)", key, good, pkg, "1.1.0", nullptr},
      {"legacy Ed over the raw bytes", key, slurp(kFixtures / "legacy-Ed.sig"), pkg, "1.1.0",
       nullptr},
      {"another key", key, slurp(kFixtures / "wrong-key.sig"), pkg, "1.1.0", "another key"},
      {"one byte changed", key, good, flipped, "1.1.0", "does not match its signature"},
      {"cut short", key, good, pkg.substr(0, pkg.size() / 2), "1.1.0",
       "does not match its signature"},
      {"bad global signature", key, slurp(kFixtures / "bad-global.sig"), pkg, "1.1.0",
       "trusted comment does not verify"},
      {"signed for an older version", key, slurp(kFixtures / "comment-1.0.97.sig"), pkg, "1.1.0",
       "signed for version 1.0.97, not 1.1.0"},
      {"no version in the comment", key, slurp(kFixtures / "no-version.sig"), pkg, "1.1.0",
       "names no version"},
      {"signature of three lines", key, line_dropped(), pkg, "1.1.0", "signature is malformed"},
      {"signature with CR LF", key, crlf(good), pkg, "1.1.0", "signature is malformed"},
      {"signature not Base64", key, "untrusted comment: x\n!!!\ntrusted comment: x\nAA==\n", pkg,
       "1.1.0", "signature is malformed"},
      {"empty signature", key, "", pkg, "1.1.0", "signature is malformed"},
      {"key of one line", key.substr(key.find('\n') + 1), good, pkg, "1.1.0", "key is malformed"},
      {"key cut short", key.substr(0, key.size() - 6) + "\n", good, pkg, "1.1.0",
       "key is malformed"},
  };
  for (const auto& c : cases) {
    const auto got = up::verify_package(c.key, c.sig, c.pkg, c.version);
    if (c.error == nullptr) {
      EXPECT_FALSE(got) << c.what << ": " << got.value_or("");
    } else {
      // ASSERT, because the next line dereferences the result.
      ASSERT_TRUE(got) << c.what;
      EXPECT_NE(got->find(c.error), std::string::npos) << c.what << ": " << *got;
    }
  }
}

TEST(UpdateManifest, VersionsReadAsThreeWholeNumbersAfterOneLeadingV) {
  // A null second value means the text must be refused. Outer spaces and one v of either case are
  // accepted; a suffix such as -beta is not.
  const std::pair<const char*, const char*> cases[] = {
      {"1.1.0", "1.1.0"},   {" v1.1.0 ", "1.1.0"}, {"V2.0.10", "2.0.10"},   {"1.1", nullptr},
      {"vv1.0.0", nullptr}, {"1.0.0.1", nullptr},  {"1.0.x", nullptr},      {"-1.0.0", nullptr},
      {"1..0", nullptr},    {"", nullptr},         {"1.0.0-beta", nullptr},
  };
  for (const auto& [text, want] : cases) {
    const auto v = up::parse_version(text);
    if (want == nullptr) {
      EXPECT_FALSE(v) << text;
    } else {
      ASSERT_TRUE(v) << text;
      // Compares the printed form, which shows the normalising: "V2.0.10" comes back as "2.0.10".
      EXPECT_EQ(up::to_string(*v), want) << text;
    }
  }
  EXPECT_EQ(up::parse_manifest(R"({"notes":"x"})").error,
            "The update manifest has no valid version.");
  EXPECT_EQ(up::parse_manifest(R"({"version":"1.1"})").error,
            "The update manifest has no valid version.");
  // The entry "bad" is a string where an object belongs. It is dropped without failing the
  // manifest, which leaves one platform.
  const auto m = up::parse_manifest(
      R"({"version":" v1.1.0 ","notes":"n","platforms":{"linux-x86_64":{"url":"https://h/p"},
          "bad":"x"}})");
  ASSERT_TRUE(m.manifest) << m.error;
  EXPECT_EQ(up::to_string(m.manifest->version), "1.1.0");
  ASSERT_EQ(m.manifest->platforms.size(), 1u);
  // An entry without a signature is still read. It is refused later, at install, with a message of
  // its own.
  EXPECT_FALSE(m.manifest->platforms[0].second.signature);
}

// Drops the file type bits so that the result compares directly with 0755 or 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(UpdateInstall, ReplacesTheExecutableWholeOrLeavesItAsItWas) {
  TempDir dir;
  const fs::path target = dir.path / "berthlark";
  std::ofstream(target) << "old program";
  fs::permissions(target, fs::perms(0755));
  ASSERT_FALSE(up::linux_install::replace_executable(target, "new program"));
  EXPECT_EQ(slurp(target), "new program");
  EXPECT_EQ(mode_of(target), 0755u);
  // A single entry means the installer left no temporary file next to the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

  // A target the rename cannot replace (a folder): the new file goes, the folder stays.
  const fs::path folder = dir.path / "folder";
  fs::create_directory(folder);
  // A regular file cannot be renamed over a folder, which makes the last step fail after the new
  // file has been written.
  const auto failed = up::linux_install::replace_executable(folder, "new program");
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("could not be installed"), std::string::npos) << *failed;
  EXPECT_TRUE(fs::is_directory(folder));
  // The two entries are the program from the first half and the folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);
}

// The key line's 8-byte id of a deployment's updater.pubkey.
std::string key_id(const std::string& pubkey) {
  // The deployment stores the whole key file in Base64, and the key line inside it is Base64
  // again, hence two decodes.
  const auto text = up::base64_decode(pubkey);
  if (!text) return "";
  const std::size_t eol = text->find('\n');
  // Takes the second line without its newline: for "c\nKEY\n", size 6 and newline at 1, it reads 3
  // characters from index 2.
  const auto key = up::base64_decode(text->substr(eol + 1, text->size() - eol - 2));
  // Skips the two bytes ahead of the id. Text that does not decode gives an empty id, so callers
  // check for a size of 8.
  return key ? key->substr(2, 8) : "";
}

TEST(UpdateKey, TheLocalPairIsTheBuildsOwnAndItsSecretHalfStaysInTheBuildFolder) {
  const auto* local = berthlark::config::find_deployment("local");
  const auto* production = berthlark::config::find_deployment("production");
  ASSERT_TRUE(local && production);
  // Both ids must be complete before they are compared, or one that failed to decode would count
  // as different.
  ASSERT_EQ(key_id(local->updater_pubkey).size(), 8u);
  ASSERT_EQ(key_id(production->updater_pubkey).size(), 8u);
  EXPECT_NE(key_id(local->updater_pubkey), key_id(production->updater_pubkey));

  const fs::path keys = fs::path(BERTHLARK_BINARY_DIR) / "update-key";
  ASSERT_TRUE(fs::exists(keys / "secret.json")) << keys;
  // Only the owner may read or write the secret half.
  EXPECT_EQ(mode_of(keys / "secret.json"), 0600u);
  // The build's trusted key is the one in the folder the stand-in signs from.
  EXPECT_EQ(*up::base64_decode(local->updater_pubkey), slurp(keys / "public.key"));
  const Json secret = Json::parse(slurp(keys / "secret.json"));
  std::string pem = secret["secretPem"];
  // The PEM's Base64 body: the text that would show up wherever the secret leaked.
  std::string body = pem.substr(pem.find('\n') + 1);
  // Keeps just the first line of the body, as the search below looks within single lines.
  body = body.substr(0, body.find('\n'));
  // Guards the searches: an empty or very short text would match almost anywhere.
  ASSERT_GT(body.size(), 20u);
  // -F takes the text literally, since Base64 may hold a plus sign, and -e marks it as the pattern
  // whatever it starts with. git grep exits with 0 on a match, 1 on none and something else on an
  // error, so the test asks for exactly 1.
  const auto grep = run("git -C " + quote(kRepo) + " grep -l -F -e " + quote(body));
  EXPECT_EQ(grep.status, 1) << "tracked files hold the secret key: " << grep.output;
  for (const char* program : {"app/berthlark", "tools/ipc/berthlark-ipc"}) {
    const fs::path p = fs::path(BERTHLARK_BINARY_DIR) / program;
    // Either program may not have been built, and then there is nothing to search.
    if (fs::exists(p)) {
      EXPECT_EQ(slurp(p).find(body), std::string::npos) << p;
    }
  }
}

TEST(UpdateKey, AFreshBuildFolderGetsAFreshPairThatTheStandInsSignerUses) {
  TempDir dir;
  const fs::path keys = dir.path / "update-key";
  // Runs the config generator into an empty folder, so the key pair and the table both come from
  // this run and the build's own stay untouched.
  const auto gen = run("node " + quote(kRepo / "native/tools/gen-config.mjs") +
                       " --deployment local --cpp-out " + quote(dir.path / "out.cpp") +
                       " --update-key-dir " + quote(keys));
  ASSERT_EQ(gen.status, 0) << gen.output;
  const std::string pub = slurp(keys / "public.key");
  ASSERT_FALSE(pub.empty());
  const auto* local = berthlark::config::find_deployment("local");
  ASSERT_TRUE(local);
  // The generated table trusts the new folder's key, not the build's.
  std::string b64(sodium_base64_ENCODED_LEN(pub.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(pub.data()),
                    pub.size(), sodium_base64_VARIANT_ORIGINAL);
  // Drops the NUL that libsodium writes, which would otherwise break the search for the quoted
  // text.
  b64.resize(b64.size() - 1);
  // Matches the generated assignment character for character, so a change to the generator's
  // output format has to be made here too.
  EXPECT_NE(slurp(dir.path / "out.cpp").find("d.updater_pubkey = \"" + b64 + "\""),
            std::string::npos);
  EXPECT_NE(key_id(b64), key_id(local->updater_pubkey));
  // The fresh pair signs through the stand-in's signer, and the check accepts it.
  std::ofstream(dir.path / "pkg") << "fresh package";
  // Changes to the signer's folder so that the relative import resolves. With -e there is no
  // script path, so argv[1] is the key folder and argv[2] the package. run merges stderr into the
  // output, so node must print nothing but the signature.
  const auto signed_ =
      run("cd " + quote(kRepo / "testbed/update-host") +
          " && node --input-type=module -e \"import {loadPair, signatureText} from './signer.mjs';"
          " import {readFileSync} from 'node:fs';"
          " process.stdout.write(signatureText(loadPair(process.argv[1]), "
          "readFileSync(process.argv[2]),"
          " {trustedComment: 'version:1.2.3'}))\" " +
          quote(keys) + " " + quote(dir.path / "pkg"));
  ASSERT_EQ(signed_.status, 0) << signed_.output;
  // The version passed in has to equal the one in the trusted comment, 1.2.3.
  EXPECT_FALSE(up::verify_package(pub, signed_.output, "fresh package", "1.2.3"));
  // The same signature must fail against the build's own key, which shows that the two pairs are
  // separate.
  EXPECT_TRUE(up::verify_package(*up::base64_decode(local->updater_pubkey), signed_.output,
                                 "fresh package", "1.2.3"));
}

}  // namespace
