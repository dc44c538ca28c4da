// The platform-free halves of the opener, notification and process plug-ins, and the two
// argument types they brought to the decoder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "ipc/args.hpp"
#include "ipc/registry.hpp"
#include "notification/notification.hpp"
#include "opener/opener.hpp"
#include "process/process.hpp"
#include "process/relaunch.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace op = berthlark::opener;
namespace nt = berthlark::notification;

namespace {

// Checks the opener, notification, argument and process code, with in-memory fakes in place of the
// desktop. Command tests go through run(), which registers one command in a fresh registry,
// invokes it and waits for the reply, so they compare the text a caller would receive. Those tests
// share their fake with the command by shared pointer, so they can change its state between calls
// and read back what reached it. The relaunch tests use real processes instead, with pipes and
// files in a temporary directory that show what ended before what.
TEST(OpenerLinks, OnlyAbsoluteWebAndMailLinksPass) {
  // The scheme is matched without regard to case, and a web link needs a host: a lone port or
  // empty brackets do not count. The row with an embedded NUL gives its length, 23, because the
  // plain literal would stop at the NUL and become a link that passes.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.test/a?b=c#d", true},
      {"http://example.test", true},
      {"HTTPS://Example.test/", true},
      {"https://user@example.test:8443/x", true},
      {"https://[::1]/", true},
      {"mailto:crew@example.test", true},
      {"MAILTO:crew@example.test?subject=Hi", true},
      {"/etc/passwd", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"smb://host/share", false},
      {"ftp://example.test/", false},
      {"https:example.test", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/", false},
      {"https://[]/", false},
      {"mailto:", false},
      {"https://example.test/a b", false},
      {"https://example.test/\nx", false},
      {std::string("https://example.test/\0x", 23), false},
      {" https://example.test/", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(op::is_openable(url), want) << url;
}

// Records what the opener was handed.
struct Recorder final : op::Launcher {
  std::vector<std::string> opened;
  // When set, launch() returns it as the error text; empty means the launch succeeded.
  std::optional<std::string> fail;
  std::optional<std::string> launch(const std::string& url) override {
    opened.push_back(url);
    return fail;
  }
};

// On success text is the result as JSON text, so a null result reads "null"; otherwise it is the
// error message.
struct Answer {
  bool ok;
  std::string text;
};

// Registers the command as "plugin:g|" plus its own name. Errors from argument decoding therefore
// carry "plugin:g|", while messages the command words itself keep their own prefix, such as
// "plugin:opener|open".
Answer run(const ipc::Command& cmd, const Json& args) {
  ipc::Registry r;
  ipc::Command full = cmd;
  full.name = "plugin:g|" + cmd.name;
  // The grant must be the same string the command is registered under, prefix included.
  r.set_grants({full.name});
  r.add_plugin(full);
  // The reply callback holds a reference to this local, so run() must not return before the reply;
  // f.get() waits for it without a time limit.
  std::promise<Answer> p;
  auto f = p.get_future();
  r.invoke(full.name, args, ipc::CallContext{},
           ipc::Reply(full.name, [&p](bool ok, std::string text) {
             p.set_value({ok, text});
           }));
  return f.get();
}

TEST(OpenerCommand, RefusesBeforeTheLauncherSeesAnything) {
  auto rec = std::make_shared<Recorder>();
  ipc::Command open = op::open_command(rec);
  EXPECT_EQ(open.place, ipc::RunPlace::Main);

  Answer ok = run(open, {{"path", "mailto:crew@example.test"}});
  EXPECT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, "null");

  Answer links = run(open, {{"path", "file:///etc/passwd"}});
  EXPECT_EQ(links.text, op::kLinksOnly);
  // This link would pass by itself, so the refusal comes from `with` alone.
  Answer with = run(open, {{"path", "https://example.test/"}, {"with", "other-browser"}});
  EXPECT_EQ(with.text, op::kNoProgramChoice);
  // `with` null counts as absent.
  EXPECT_TRUE(run(open, {{"path", "https://example.test/n"}, {"with", nullptr}}).ok);
  // The two refused calls left no entry, which shows the checks run before launch().
  EXPECT_EQ(rec->opened,
            (std::vector<std::string>{"mailto:crew@example.test", "https://example.test/n"}));

  // From here launch() reports a failure, and the command puts its own name in front of the
  // launcher's text.
  rec->fail = "no handler";
  EXPECT_EQ(run(open, {{"path", "https://example.test/"}}).text, "plugin:opener|open: no handler");
}

// A refused address is dropped without an answer, so the recorder is the only evidence. The
// program's own berthlark: address is not handed out either.
TEST(OpenerCommand, NewWindowRequestsTakeTheSameCheck) {
  Recorder rec;
  for (const char* url :
       {"https://example.test/w", "file:///etc/passwd", "berthlark://localhost/x", "about:blank"}) {
    op::open_new_window(rec, url);
  }
  EXPECT_EQ(rec.opened, std::vector<std::string>{"https://example.test/w"});
}

TEST(NotificationBody, MarkupIsEscapedOnlyForServersThatRenderIt) {
  const std::string body = "Bilge <b>wet</b> & valve closing";
  EXPECT_EQ(nt::plain_body(body, {"body", "body-markup"}),
            "Bilge &lt;b&gt;wet&lt;/b&gt; &amp; valve closing");
  EXPECT_EQ(nt::plain_body(body, {"body", "actions"}), body);
  EXPECT_EQ(nt::plain_body(body, {}), body);
  // Text that is already escaped is escaped once more, so the reader sees the characters that were
  // sent; quotes stay as they are.
  EXPECT_EQ(nt::escape_markup("&amp; <a href='x'>"), "&amp;amp; &lt;a href='x'&gt;");
}

// One flag drives all three answers, so clearing it turns permission off and makes show() fail
// together.
struct FakeNotifier final : nt::Notifier {
  bool granted = true;
  std::vector<std::vector<std::string>> shown;
  bool permission_granted() override { return granted; }
  bool request_permission() override { return granted; }
  std::optional<std::string> show(const std::string& app, const std::string& title,
                                  const std::string& body) override {
    if (!granted) return "no server";
    shown.push_back({app, title, body});
    return std::nullopt;
  }
};

TEST(NotificationCommands, AnswerThePermissionAndShowAsTheProgram) {
  auto fake = std::make_shared<FakeNotifier>();
  // The tests below address the commands by position: permission query, permission request, then
  // notify.
  auto cmds = nt::commands(fake);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(run(cmds[0], Json::object()).text, "true");
  EXPECT_EQ(run(cmds[1], Json::object()).text, "\"granted\"");
  EXPECT_EQ(run(cmds[2], {{"title", "T"}, {"body", "B"}}).text, "null");
  // The caller passes only title and body; the program name is filled in by the command.
  EXPECT_EQ(fake->shown, (std::vector<std::vector<std::string>>{{"Berthlark", "T", "B"}}));
  fake->granted = false;
  EXPECT_EQ(run(cmds[0], Json::object()).text, "false");
  EXPECT_EQ(run(cmds[1], Json::object()).text, "\"denied\"");
  EXPECT_EQ(run(cmds[2], {{"title", "T"}, {"body", "B"}}).text,
            "plugin:notification|notify: no server");
  // The fake would still answer "no server" here, so this error shows that arguments are checked
  // before the notifier is asked.
  EXPECT_EQ(run(cmds[2], {{"title", "T"}}).text, "plugin:g|notify: missing argument body");
}

TEST(ArgTypes, ByteAndTextPairs) {
  using T = ipc::ArgType;
  // Both arguments are optional, which is why a case may give just one of them.
  const std::vector<ipc::ArgSpec> specs{{"code", T::Byte, false}, {"headers", T::TextPairs, false}};
  struct Case {
    Json args;
    std::string error;  // empty: accepted
  };
  // A whole number written as 3.0 is accepted and 1.5 is not; the range includes both 0 and 255.
  // Pairs are spelled with Json::array because nested braces of two texts would become a JSON
  // object, which the last row shows is refused.
  const std::vector<Case> cases = {
      {{{"code", 0}}, ""},
      {{{"code", 255}}, ""},
      {{{"code", 3.0}}, ""},
      {{{"code", 256}}, "c: argument code must be an integer from 0 to 255"},
      {{{"code", -1}}, "c: argument code must be an integer from 0 to 255"},
      {{{"code", 1.5}}, "c: argument code must be an integer from 0 to 255"},
      {{{"code", "3"}}, "c: argument code must be an integer from 0 to 255"},
      {{{"headers", Json::array()}}, ""},
      {{{"headers", Json::array({Json::array({"a", "1"}), Json::array({"a", "2"})})}}, ""},
      {{{"headers", Json::array({Json::array({"a"})})}},
       "c: argument headers must be an array of [text, text] pairs"},
      {{{"headers", Json::array({Json::array({"a", 1})})}},
       "c: argument headers must be an array of [text, text] pairs"},
      {{{"headers", Json{{"a", "1"}}}},
       "c: argument headers must be an array of [text, text] pairs"},
  };
  for (const auto& c : cases) {
    auto d = ipc::decode_args("c", c.args, specs);
    EXPECT_EQ(d.error, c.error) << c.args.dump();
    EXPECT_EQ(d.args.has_value(), c.error.empty()) << c.args.dump();
  }
  // Order and repeated names must survive decoding: "b" comes back twice, on either side of "a",
  // which a map would lose.
  auto d = ipc::decode_args(
      "c",
      {{"code", 3.0},
       {"headers",
        Json::array({Json::array({"b", "2"}), Json::array({"a", "1"}), Json::array({"b", "3"})})}},
      specs);
  ASSERT_TRUE(d.args);
  EXPECT_EQ(d.args->integer("code"), 3);
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(d.args->text_pairs("headers"), (P{{"b", "2"}, {"a", "1"}, {"b", "3"}}));
}

// Before the window is up neither command can end the program; afterwards `exit` hands the
// shell its code. (A restart with the shell set would start a copy of this test program.)
TEST(ProcessCommands, EndTheProgramOnlyThroughTheShell) {
  // The commands share this holder and look into it at each call, so filling it later takes effect
  // without building them again.
  auto exit = std::make_shared<berthlark::process::Exit>();
  auto commands = berthlark::process::commands(exit);
  ASSERT_EQ(commands.size(), 2u);
  const ipc::Command& quit = commands[0];
  const ipc::Command& restart = commands[1];
  EXPECT_EQ(quit.place, ipc::RunPlace::Main);
  EXPECT_EQ(restart.place, ipc::RunPlace::Main);
  EXPECT_EQ(run(quit, Json::object()).text, "plugin:process|exit: the shell is not running");
  EXPECT_EQ(run(restart, Json::object()).text, "plugin:process|restart: the shell is not running");

  std::vector<int> statuses;
  *exit = [&statuses](int status) { statuses.push_back(status); };
  run(quit, {{"code", 7}});
  // Without a code the status is 0.
  run(quit, Json::object());
  EXPECT_EQ(statuses, (std::vector<int>{7, 0}));
  // 256 is outside the byte range, so the call fails before the shell's function runs and statuses
  // keeps its two entries.
  EXPECT_FALSE(run(quit, {{"code", 256}}).ok);
  EXPECT_EQ(statuses.size(), 2u);
}

TEST(Relaunch, TheImageIsThisProgramWithItsEnvironment) {
  // The value itself contains "=", so the entry must be carried over whole. It has to be set
  // before current_image() reads the environment.
  setenv("BL_RELAUNCH_PROBE", "x=y", 1);
  std::string error;
  auto image = berthlark::process::current_image(error);
  ASSERT_TRUE(image) << error;
  char self[4096];
  // readlink() writes no terminating NUL, so the string below is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(image->exe, std::string(self, static_cast<std::size_t>(n)));
  ASSERT_FALSE(image->argv.empty());
  EXPECT_NE(std::find(image->env.begin(), image->env.end(), "BL_RELAUNCH_PROBE=x=y"),
            image->env.end());
}

// A missing file gives an empty string, which lets a caller poll for a file that is not there yet.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The copy starts only after the old process and the processes it names have ended; the
// waiter lets go of the old process's descriptors at once; the copy inherits none of them.
TEST(Relaunch, TheCopyWaitsAndHoldsNothingOfTheOldProcess) {
  char tmpl[] = "/tmp/bl-relaunch.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // The read end sees end-of-file only when every copy of the write end is closed, so it reveals
  // any process still holding one.
  int held[2];
  ASSERT_EQ(pipe(held), 0);  // no close-on-exec on purpose: the old process keeps the write end
  int release[2];
  ASSERT_EQ(pipe(release), 0);
  // Stands for a helper of the old process that outlives it: it ends when the test says so.
  pid_t helper = fork();
  if (helper == 0) {
    // A write end kept here would hold back the end-of-file that the test waits for.
    close(held[0]);
    close(held[1]);
    close(release[1]);
    char c;
    // Nothing is ever written; read() returns 0 once the last write end of this pipe is closed.
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(release[0]);
  pid_t old = fork();
  ASSERT_GE(old, 0);
  if (old == 0) {
    // The waiter is started from this process, so a copy left open here could keep the helper
    // alive while the waiter waits for it.
    close(release[1]);
    close(held[0]);
    // A fixed, high number is easy to recognise in the copy's descriptor listing.
    dup2(held[1], 42);
    close(held[1]);
    berthlark::process::Image image{
        "/bin/sh",
        {"sh", "-c", "cat \"$D/old\" > \"$D/seen\"; ls /proc/self/fd > \"$D/fds\""},
        {"D=" + dir}};
    if (berthlark::process::spawn_after_exit(image, {helper})) _exit(2);
    // Gives a copy that started too early time to run and miss the file written next.
    usleep(200 * 1000);
    std::ofstream(dir + "/old") << "ended";
    _exit(0);
  }
  // The test's own write end would also hold back the end-of-file.
  close(held[1]);
  // End-of-file once the old process is gone, while the waiter still waits for the helper.
  pollfd p{held[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1) << "the waiter still holds the old process's descriptor";
  char byte;
  EXPECT_EQ(read(held[0], &byte, 1), 0);
  usleep(100 * 1000);
  EXPECT_FALSE(std::filesystem::exists(dir + "/seen"))
      << "the copy started before the helper ended";
  // This is the last write end, so the helper now ends.
  close(release[1]);
  int status = 0;
  ASSERT_EQ(waitpid(old, &status, 0), old);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Waits up to 3 s (300 times 10 ms). fds is written after seen, so once it has content seen is
  // complete. The helper is reaped only after this loop, so the waiter must count an exited but
  // unreaped process as ended.
  for (int i = 0; i < 300 && slurp(dir + "/fds").empty(); ++i) usleep(10 * 1000);
  waitpid(helper, nullptr, 0);
  EXPECT_EQ(slurp(dir + "/seen"), "ended");
  std::istringstream fds(slurp(dir + "/fds"));
  std::vector<int> open;
  for (int fd; fds >> fd;) open.push_back(fd);
  // ls holds one more for the listing itself.
  EXPECT_LE(open.size(), 4u) << slurp(dir + "/fds");
  EXPECT_EQ(std::count(open.begin(), open.end(), 42), 0);
  close(held[0]);
  std::filesystem::remove_all(dir);
}

}  // namespace
