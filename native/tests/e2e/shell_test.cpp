// The platform-free parts of the shell: what a page message must carry, the reply texts,
// the origin rule for navigation and the bridge, and the debug options.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/navigation.hpp"

namespace berthlark::shell {
namespace {

// Feeds fixed inputs to the shell's helpers and compares their results, without opening a window.
// The bridge tests follow a call along its path: a token is made, embedded in the page's script,
// required in the page's message, and the result wrapped in a reply text. The navigation tests
// cover the matching of one policy source first and then the rule that combines several. The
// option tests exist only when the debug features are built in.
const std::string kToken = "0123456789abcdef0123456789abcdef";

TEST(Bridge, TokensAre128RandomBitsInHex) {
  std::string a = new_token();
  std::string b = new_token();
  // Each hex digit holds 4 bits, so 32 digits make 128.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Bridge, ReadsOnlyCallsThatCarryTheToken) {
  auto call =
      read_call(R"({"token":")" + kToken + R"(","cmd":"local_ipv4s","args":{"x":1}})", kToken);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->cmd, "local_ipv4s");
  EXPECT_EQ(call->args, Json::parse(R"({"x":1})"));

  // The near misses matter most: one token differs only in its last digit, and one is the right
  // token with a digit added, so neither a partial nor a prefix comparison would do. The others
  // have a missing, empty or non-text token, a command that is not text, or a message that is not
  // an object.
  const std::string refused[] = {
      R"({"cmd":"local_ipv4s","args":{}})",
      R"({"token":"0123456789abcdef0123456789abcdee","cmd":"local_ipv4s","args":{}})",
      R"({"token":"0123456789abcdef0123456789abcdef0","cmd":"local_ipv4s","args":{}})",
      R"({"token":"","cmd":"local_ipv4s","args":{}})",
      R"({"token":1,"cmd":"local_ipv4s","args":{}})",
      R"({"token":")" + kToken + R"(","cmd":7,"args":{}})",
      R"(["0123456789abcdef0123456789abcdef"])",
      "",
      "not json",
  };
  for (const auto& m : refused) EXPECT_FALSE(read_call(m, kToken)) << m;
}

// read_call() checks the token and the command name but not the shape of the arguments: an array
// passes through, and missing arguments arrive as null.
TEST(Bridge, ArgumentsPassAsGivenForTheRegistryToJudge) {
  auto call = read_call(R"({"token":")" + kToken + R"(","cmd":"local_ipv4s","args":[]})", kToken);
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->args.is_array());
  auto missing = read_call(R"({"token":")" + kToken + R"(","cmd":"local_ipv4s"})", kToken);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->args.is_null());
}

TEST(Bridge, ReplyTexts) {
  // ok_reply() takes finished JSON text and inserts it unquoted, while error_reply() takes plain
  // text and must escape it.
  EXPECT_EQ(ok_reply(R"({"width":800,"height":600})"),
            R"({"ok":true,"value":{"width":800,"height":600}})");
  EXPECT_EQ(ok_reply("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(error_reply("a \"quoted\" </script>\n text"),
            R"({"ok":false,"error":"a \"quoted\" </script>\n text"})");
  // Invalid UTF-8 from a body still gives readable JSON.
  EXPECT_FALSE(Json::parse(error_reply("bad \xff byte"), nullptr, false).is_discarded());
}

TEST(Bridge, ScriptEmbedsTokenAndOriginAsStringLiterals) {
  std::string script = bridge_script(kToken, "berthlark://localhost");
  EXPECT_NE(script.find("const token = \"" + kToken + "\";"), std::string::npos);
  EXPECT_NE(script.find("const origin = \"berthlark://localhost\";"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);  // every placeholder filled
  // The quote must come out escaped or it would end the literal. U+2028 goes in as the character
  // itself and must come out as its six-character escape, because older JavaScript engines treat
  // it as a line break inside a string.
  std::string odd = bridge_script(kToken, "http://a\"b\u2028");
  EXPECT_NE(odd.find(R"(const origin = "http://a\"b\u2028";)"), std::string::npos);
}

TEST(Bridge, SameOrigin) {
  const std::string origin = "berthlark://localhost";
  // After the origin may come nothing, a slash, a question mark or a hash.
  for (const char* url : {"berthlark://localhost", "berthlark://localhost/",
                          "berthlark://localhost/index.html?view=crew", "berthlark://localhost?x",
                          "berthlark://localhost#top"}) {
    EXPECT_TRUE(same_origin(url, origin)) << url;
  }
  // Most of these begin with the whole origin, so a bare prefix test would accept them; the
  // character that follows decides.
  for (const char* url :
       {"berthlark://localhost.evil/", "berthlark://localhost:8080/", "berthlark://localhost@evil/",
        "berthlark://other/", "http://localhost/", "berthlark://localhos", ""}) {
    EXPECT_FALSE(same_origin(url, origin)) << url;
  }
  EXPECT_TRUE(same_origin("http://localhost:5173/src/main.tsx", "http://localhost:5173"));
  // The same rule for ports: 5173 is a prefix of 51730.
  EXPECT_FALSE(same_origin("http://localhost:51730/", "http://localhost:5173"));
}

TEST(Navigation, PolicySourcesMatchSchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* source;
    bool match;
  };
  // A source without a port means the scheme's default, so :443 matches for https and :8443 does
  // not. The wildcard needs at least one label and the dot before the domain, which keeps out both
  // firebaseapp.com and evilfirebaseapp.com. An address with a user part is refused even when its
  // host fits. 'self' matches nothing here, because this function is not told the origin.
  const Case cases[] = {
      {"https://accounts.google.com/signin", "https://accounts.google.com", true},
      {"https://accounts.google.com:443/", "https://accounts.google.com", true},
      {"https://accounts.google.com:8443/", "https://accounts.google.com", false},
      {"http://accounts.google.com/", "https://accounts.google.com", false},
      {"https://accounts.google.com.evil/", "https://accounts.google.com", false},
      {"https://a.firebaseapp.com/__/auth", "https://*.firebaseapp.com", true},
      {"https://a.b.firebaseapp.com/", "https://*.firebaseapp.com", true},
      {"https://firebaseapp.com/", "https://*.firebaseapp.com", false},
      {"https://evilfirebaseapp.com/", "https://*.firebaseapp.com", false},
      {"https://user@a.firebaseapp.com/", "https://*.firebaseapp.com", false},
      {"https://anything.example/", "https:", true},
      {"http://anything.example/", "https:", false},
      {"berthlark://localhost/", "'self'", false},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8081/", "http://127.0.0.1:8080", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_source(c.url, c.source), c.match) << c.url << " against " << c.source;
  }
}

TEST(Navigation, TheAppOriginAndTheFrameSourcesOnly) {
  // The first field is the origin that 'self' stands for; the list holds the policy sources to
  // try.
  NavigationRule rule{"berthlark://localhost", {"'self'", "https://*.firebaseapp.com"}};
  EXPECT_TRUE(rule.may_navigate("berthlark://localhost/index.html?view=crew"));
  EXPECT_TRUE(rule.may_navigate("about:blank"));
  EXPECT_TRUE(rule.may_navigate("https://x.firebaseapp.com/"));
  for (const char* url : {"berthlark://other/", "https://example.com/", "http://127.0.0.1:8799/",
                          "file:///etc/passwd", "data:text/html,x", "javascript:alert(1)"}) {
    EXPECT_FALSE(rule.may_navigate(url)) << url;
  }
}

#if defined(BERTHLARK_DEBUG_FEATURES)
// Runs parse_options() on the words as if typed after the program name. The words are taken by
// value because argv needs writable pointers into them, and they stay alive until the call
// returns. Gives 1 with the message in error when refused, otherwise 0 with error empty.
int parse(std::vector<std::string> words, Options& out, std::string& error) {
  std::vector<char*> argv;
  std::string program = "berthlark";
  argv.push_back(program.data());
  for (auto& w : words) argv.push_back(w.data());
  auto refused = parse_options(static_cast<int>(argv.size()), argv.data(), out);
  error = refused.value_or("");
  return refused ? 1 : 0;
}

TEST(Options, DebugBuildsTakeTheTestEntryPoints) {
  std::string script = testing::TempDir() + "/suite.js";
  // The temporary stream closes here, so the script is complete on disk before the options are
  // parsed.
  std::ofstream(script) << "1;";
  Options o;
  std::string error;
  ASSERT_EQ(parse({"--automation", "--dev-server", "--e2e", script, "--e2e-args", R"({"a":1})"}, o,
                  error),
            0)
      << error;
  EXPECT_TRUE(o.automation);
  EXPECT_TRUE(o.dev_server);
  // The option names a file, but its content is what is kept; the arguments stay as JSON text.
  EXPECT_EQ(o.e2e_script, "1;");
  EXPECT_EQ(o.e2e_args, R"({"a":1})");

  // As the last word, the option has no value to take. The same Options object is reused from here
  // on, so the refused calls are judged by their result and message.
  EXPECT_EQ(parse({"--e2e"}, o, error), 1);
  EXPECT_EQ(error, "--e2e needs a script file");
  EXPECT_EQ(parse({"--e2e", "/nonexistent/suite.js"}, o, error), 1);
  EXPECT_EQ(parse({"--e2e-args", "{nope"}, o, error), 1);
  EXPECT_EQ(error, "--e2e-args is not valid JSON");
  EXPECT_EQ(parse({"--bogus"}, o, error), 1);
  EXPECT_EQ(error, "unknown option --bogus");
  ASSERT_EQ(parse({"--test-location", "/scripts/denied.json"}, o, error), 0) << error;
  // Unlike --e2e, this option keeps the path as given.
  EXPECT_EQ(o.test_location, "/scripts/denied.json");
  EXPECT_EQ(parse({"--test-location"}, o, error), 1);
  EXPECT_EQ(error, "--test-location needs a script file");
}
#endif

}  // namespace
}  // namespace berthlark::shell
