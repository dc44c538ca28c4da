// The NMEA commands over real sockets: the registry in this process (times from the call) and
// berthlark-ipc, in the harness's app namespace (10.213.0.1), with the NMEA stand-in on the lan
// side (10.213.0.7). Run by scripts/test-net inside a fresh pair.
#include <gtest/gtest.h>

#include <boost/beast/core/detail/base64.hpp>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/units.hpp"
#include "net/harness.hpp"
#include "nmea/nmea.hpp"
#include "support/event_recorder.hpp"

using berthlark::Json;
using berthlark::test::Answer;
using berthlark::test::EventRecorder;
using namespace berthlark::nettest;
using namespace std::chrono_literals;
namespace nmea = berthlark::nmea;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kLan = "10.213.0.7";
// The UTF-8 bytes of U+FFFD, the character expected in place of bytes that do not decode.
const std::string kReplacement = "\xEF\xBF\xBD";

// TCP sources on the lan side, one port per behaviour.
enum Port : int {
  // accepts() and entries() look back over the whole run, so a case that expects an exact number
  // of connections, as with kS1 and kDrop, needs a port no other case connects to.
  kSilent = 10101,
  kBurst = 10102,
  kClose = 10103,
  kFlood = 10104,
  kLines = 10105,
  kTrack = 10110,
  kS1 = 10111,
  kS2 = 10112,
  kDrop = 10113,
  kCloseBackoff = 10114,
  kSplit = 10115,
};
// UDP ports on this side that the lan side sends to.
constexpr int kUdpSeq = 10120, kUdpQuiet = 10121, kUdpLong = 10123, kUdpListen = 10124;

Json lines(std::vector<std::string> l, int every_ms) {
  return {{"mode", "lines"}, {"lines", l}, {"everyMs", every_ms}};
}

// Modes are listed per connection: kDrop's first connection gets five lines and is cut, and the
// next one gets the "after" lines. Datagram lists start over at their end, which is why the
// kUdpListen case can wait for a second "u1".
Json script() {
  Json seq = Json::array();
  // The running number makes each datagram of a round different, so a lost or swapped one inside a
  // read shows when the text is looked up in the log. 50 of them at 100 ms make a round of about 5
  // s.
  for (int i = 0; i < 50; ++i)
    seq.push_back({{"text", "$GPTXT,01,01,02,seq " + std::to_string(i) + "\r\n"}});
  auto tcp = [](int port, Json modes) {
    return Json{{"listen", kLan + ":" + std::to_string(port)}, {"modes", modes}};
  };
  auto udp = [](int port, Json datagrams, int every_ms) {
    return Json{{"from", kLan},
                {"to", "10.213.0.1:" + std::to_string(port)},
                {"everyMs", every_ms},
                {"datagrams", datagrams}};
  };
  return {
      {"tcp",
       {tcp(kSilent, {{{"mode", "silent"}}}),
        tcp(kBurst,
            {{{"mode", "burst-pause"},
              {"lines", {"$GPTXT,01,01,02,one", "$GPTXT,01,01,02,two", "$GPTXT,01,01,02,three"}},
              {"pauseMs", 8000}}}),
        tcp(kClose, {{{"mode", "close"}}}), tcp(kFlood, {{{"mode", "flood"}, {"bytes", 1 << 20}}}),
        tcp(kLines, {lines({"$GPTXT,01,01,02,lines"}, 200)}),
        tcp(kTrack, {{{"mode", "track"},
                      {"everyMs", 300},
                      {"steps",
                       {{{"lat", 54.3201}, {"lon", 10.1402}, {"hdop", 0.9}, {"secs", 1}},
                        {{"lat", -33.8568}, {"lon", -151.2153}, {"hdop", 1.4}}}}}}),
        tcp(kS1, {lines({"$GPTXT,01,01,02,S1"}, 200)}),
        tcp(kS2, {lines({"$GPTXT,01,01,02,S2"}, 200)}),
        tcp(kDrop, {{{"mode", "drop-after"},
                     {"lines", {"$GPTXT,01,01,02,before"}},
                     {"after", 5},
                     {"everyMs", 100}},
                    lines({"$GPTXT,01,01,02,after"}, 200)}),
        tcp(kCloseBackoff, {{{"mode", "close"}}}),
        tcp(kSplit,
            {{{"mode", "split"},
              {"parts",
               {{{"base64", "JEdQVFhULGNhZsM="}}, {{"base64", "qQ0K"}}}},  // ...caf\xC3 | \xA9\r\n
              // Long enough that a busy reader still takes the halves in two reads.
              {"gapMs", 2000}}})}},
      {"udp",
       {udp(kUdpSeq, seq, 100), udp(kUdpLong, {{{"bytes", 3000}}}, 200),
        udp(kUdpListen,
            {{{"text", "$GPTXT,01,01,02,u1\r\n"}},
             {{"text", ""}},
             {{"text", "$GPTXT,01,01,02,u2\r\n"}}},
            200)}},
  };
}

// Shared by all cases and started once in main. Its log only grows, so cases compare with a count
// taken earlier or use a port of their own.
std::unique_ptr<NmeaSource> lan;
// Listeners live on in it after the case that started them, so each case stops the ids it started;
// a leftover thread would also upset the running_listeners() counts of later cases.
std::unique_ptr<berthlark::ipc::Registry> registry;

Answer call(const std::string& cmd, const Json& args,
            berthlark::ipc::EventSinkPtr events = nullptr) {
  return berthlark::test::call(*registry, cmd, args, std::move(events));
}

// Without a timeout the key is left out altogether rather than sent as null, so that the command's
// own default applies.
Json read_args(const std::string& host, int port, const std::string& protocol,
               std::optional<int> timeout_ms = std::nullopt) {
  Json a{{"host", host}, {"port", port}, {"protocol", protocol}};
  if (timeout_ms) a["timeoutMs"] = *timeout_ms;
  return a;
}

Json listener(const std::string& id, const std::string& host, int port,
              const std::string& protocol = "tcp") {
  return {{"id", id}, {"host", host}, {"port", port}, {"protocol", protocol}};
}

// A successful read answers with a JSON string, so quotes and \r\n escapes have to be undone. A
// failure is plain text, on which the parse would throw: check ok first.
std::string text_of(const Answer& a) { return Json::parse(a.text).get<std::string>(); }

// The condition is tested before the clock, so it runs at least once, and one that comes true
// during the last sleep still counts. The wait can overrun the limit by a sleep and the time
// done() itself takes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The payload of one recorded event.
Json payload(const EventRecorder::Event& e) { return Json::parse(e.json); }

// Joins one listener's texts in the order recorded. A line that was split over two events is whole
// again here, which a search event by event would miss.
std::string texts(const std::vector<EventRecorder::Event>& events, const std::string& id) {
  std::string out;
  for (const auto& e : events)
    if (payload(e)["id"] == id) out += payload(e)["text"].get<std::string>();
  return out;
}

// Counts events, not occurrences, and searches the raw JSON, so the id can match as well as the
// text. A pattern such as "id":"u2" with its quotes picks out the listener alone.
std::size_t count_containing(const std::vector<EventRecorder::Event>& events,
                             const std::string& what) {
  std::size_t n = 0;
  for (const auto& e : events) n += e.json.find(what) != std::string::npos;
  return n;
}

// How often `what` occurs in `text`: a read may carry several lines in one event.
std::size_t occurrences(const std::string& text, const std::string& what) {
  // Moves on by the length of the match, so matches do not overlap: "aa" is found once in "aaa".
  // `what` must not be empty, or the search would never advance.
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// In log order, so the first entry is the first connection. Its "conn" number is the key to that
// connection's "close" entry.
std::vector<Json> accepts(int port) {
  std::vector<Json> out;
  for (auto& e : lan->entries("accept"))
    if (e["listen"] == kLan + ":" + std::to_string(port)) out.push_back(e);
  return out;
}

// decoded_size gives an upper bound that ignores padding: 16 characters ending in one "=" get a
// buffer of 12 bytes but decode to 11. Without the resize a NUL would trail the bytes.
std::string decode64(const std::string& b64) {
  std::string bytes(boost::beast::detail::base64::decoded_size(b64.size()), '\0');
  auto [n, used] = boost::beast::detail::base64::decode(bytes.data(), b64.data(), b64.size());
  (void)used;
  bytes.resize(n);
  return bytes;
}

// Joined without separators, just as read_nmea joins the datagrams it receives, so that a read's
// text can be looked for as one piece of this.
std::string sent_datagrams(int port) {
  std::string out;
  for (auto& e : lan->entries("datagram"))
    if (e["to"] == "10.213.0.1:" + std::to_string(port)) out += decode64(e["base64"]);
  return out;
}

// Taken from the system so that the expected failure follows the platform's own wording.
const std::string kAddrInUse = std::system_category().message(EADDRINUSE);

// Listener threads of earlier cases end within a second or so of their stop.
std::size_t settled_listeners() {
  // The outcome of the wait is dropped on purpose: callers take whatever count is left as their
  // base and compare with that, not with 0.
  eventually([] { return nmea::running_listeners() == 0; }, 10s);
  return nmea::running_listeners();
}

}  // namespace

// --- one-shot reads ------------------------------------------------------------------------

TEST(NmeaRead, UdpTimeOutIsClampedAndTheDatagramsComeInOrder) {
  struct Case {
    std::optional<int> timeout_ms;
    double at_least, below;
  };
  // 100 ms has to last at least 0.5 s, so it is raised; an absent timeout gives 5 s; 60000 ms is
  // cut to 15 s. The upper bounds leave room for a slow machine but still lie below the next step
  // or the time asked for.
  for (const Case& c : std::vector<Case>{{100, 0.5, 5}, {std::nullopt, 5, 15}, {60000, 15, 60}}) {
    SCOPED_TRACE(c.timeout_ms ? std::to_string(*c.timeout_ms) : "absent");
    // The datagrams come from kLan while the host given is another address: for UDP the host does
    // not filter the senders.
    Answer a = call("read_nmea", read_args("10.213.0.99", kUdpSeq, "udp", c.timeout_ms));
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_GE(a.seconds, c.at_least);
    EXPECT_LT(a.seconds, c.below);
    const std::string text = text_of(a);
    EXPECT_TRUE(text.starts_with("$GPTXT,01,01,02,seq ")) << text;
    EXPECT_TRUE(text.ends_with("\r\n"));
    // The stand-in logs a datagram just after sending it.
    EXPECT_TRUE(
        eventually([&] { return sent_datagrams(kUdpSeq).find(text) != std::string::npos; }, 10s))
        << text;
  }
}

TEST(NmeaRead, UdpFailuresNameThePort) {
  Answer a = call("read_nmea", read_args(kLan, kUdpQuiet, "udp", 500));
  EXPECT_EQ(a.text, "No NMEA datagrams arrived on UDP port " + std::to_string(kUdpQuiet));
  EXPECT_GE(a.seconds, 0.5);
  // Nothing sends to UDP 10110; kTrack has the same number but is a TCP port. With no timeout
  // given, the default of 5 s must pass first.
  a = call("read_nmea", read_args(kLan, 10110, "udp"));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "No NMEA datagrams arrived on UDP port 10110");
  EXPECT_GE(a.seconds, 5);
}

TEST(NmeaRead, ALongDatagramIsCutTo2048Bytes) {
  Answer a = call("read_nmea", read_args(kLan, kUdpLong, "udp", 500));
  ASSERT_TRUE(a.ok) << a.text;
  const std::string text = text_of(a);
  ASSERT_FALSE(text.empty());
  // Each 3000-byte datagram gives 2048 bytes and the rest is lost, not carried into the next
  // receive. Two of them make 4096 bytes, not 6000.
  EXPECT_EQ(text.size() % 2048, 0u) << text.size();
  EXPECT_EQ(text.substr(0, 2048), sent_datagrams(kUdpLong).substr(0, 2048));
}

TEST(NmeaRead, TcpOutcomes) {
  struct Case {
    std::string host;
    int port;
    std::optional<int> timeout_ms;
    bool ok;
    std::string begins;  // of the text (ok) or the failure
    double at_least, below;
  };
  // The time bounds tell the outcomes apart. The silent source fails well before the 15 s asked
  // for, the loopback port with no listener fails promptly, and the address that does not answer
  // takes the 3 s of the connect limit.
  const std::vector<Case> cases{
      {kLan, kSilent, 15000, false, "Read failed: ", 1.5, 12},
      {kLan, kClose, std::nullopt, true, "", 0, 5},
      {"127.0.0.1", 10130, std::nullopt, false, "Could not connect to 127.0.0.1:10130: ", 0, 5},
      {"10.213.0.99", 10110, std::nullopt, false, "Could not connect to 10.213.0.99:10110: ", 3,
       12},
      {"nowhere.test", 10110, std::nullopt, false, "Bad address nowhere.test:10110: ", 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
    Answer a = call("read_nmea", read_args(c.host, c.port, "tcp", c.timeout_ms));
    EXPECT_EQ(a.ok, c.ok) << a.text;
    EXPECT_TRUE((c.ok ? text_of(a) : a.text).starts_with(c.begins)) << a.text;
    // Every text starts with the empty string, so the check above proves nothing for a successful
    // case; only equality does.
    if (c.ok) {
      EXPECT_EQ(text_of(a), c.begins);
    }  // a source that closes at once gives ""
    EXPECT_GE(a.seconds, c.at_least);
    EXPECT_LT(a.seconds, c.below);
  }
}

TEST(NmeaRead, APauseEndsTheReadWithWhatCameBeforeIt) {
  Answer a = call("read_nmea", read_args(kLan, kBurst, "tcp", 15000));
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(text_of(a), "$GPTXT,01,01,02,one\r\n$GPTXT,01,01,02,two\r\n$GPTXT,01,01,02,three\r\n");
  // The source stays quiet for 8 s after its burst. Ending between 1.5 and 8 s shows that the
  // silence ended the read, neither the 15 s timeout nor the source.
  EXPECT_GE(a.seconds, 1.5);
  EXPECT_LT(a.seconds, 8);  // before the source closes
}

TEST(NmeaRead, AFloodStopsJustPastTheCap) {
  Answer a = call("read_nmea", read_args(kLan, kFlood, "tcp", 15000));
  ASSERT_TRUE(a.ok) << a.text;
  const std::size_t n = text_of(a).size();
  // The bounds fit a loop that reads on while it holds at most 16383 bytes and takes up to 2048 at
  // a time: 16383 + 2048 = 18431. The source offers 1048576 bytes, so it cannot be what ends the
  // read.
  EXPECT_GT(n, 16383u);
  EXPECT_LE(n, 18431u);
}

TEST(NmeaRead, ProtocolOtherThanLowerCaseUdpConnectsOverTcp) {
  const std::size_t before = accepts(kLines).size();
  Answer a = call("read_nmea", read_args(kLan, kLines, "UDP", 500));
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(accepts(kLines).size(), before + 1);
}

// The program's own tool answers as the registry does.
TEST(NmeaRead, ThroughTheTool) {
  Reply r = ipc("read_nmea", read_args(kLan, kBurst, "tcp"));
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(Json::parse(r.text),
            "$GPTXT,01,01,02,one\r\n$GPTXT,01,01,02,two\r\n$GPTXT,01,01,02,three\r\n");
  r = ipc("read_nmea", read_args(kLan, kUdpQuiet, "udp", 0));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "No NMEA datagrams arrived on UDP port " + std::to_string(kUdpQuiet));
}

// --- listeners -----------------------------------------------------------------------------

TEST(NmeaListen, ToolPrintsEventsWithTheIdFirst) {
  // The tool prints the command's answer on the first line and then one JSON event per line until
  // its 3 s are over, hence the separate first getline.
  ProcessResult r = run_program({BERTHLARK_IPC, "--events", "--for", "3", "start_nmea_listener",
                                 listener("a", kLan, kTrack).dump()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream out(r.out);
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "null");
  std::size_t events = 0;
  while (std::getline(out, line)) {
    Json e = Json::parse(line);
    EXPECT_EQ(e["event"], "nmea-data");
    // Compared as text, not by key, because the order of the keys is part of what is checked.
    EXPECT_TRUE(e["payload"].dump().starts_with(R"({"id":"a","text":"$GP)")) << line;
    ++events;
  }
  EXPECT_GE(events, 1u);
}

TEST(NmeaListen, ATrackSourcesBytesArriveWholeAndInOrder) {
  // A source of its own, since the case has to stop it and compare everything it wrote with
  // everything received. Stopping the shared one would take it from the later cases.
  NmeaSource source(
      "lan",
      {{"tcp",
        {{{"listen", kLan + ":10140"}, {"modes", {{{"mode", "track"}, {"everyMs", 200}}}}}}}});
  auto rec = std::make_shared<EventRecorder>();
  ASSERT_EQ(call("start_nmea_listener", listener("a", kLan, 10140), rec).text, "null");
  ASSERT_TRUE(eventually([&] { return count_containing(rec->events(), "GGA") >= 3; }, 20s));
  source.stop();  // every byte it wrote is now in flight or read
  // Read after the stop, so it no longer grows while the last events catch up with it.
  const std::string written = source.written();
  EXPECT_TRUE(eventually([&] { return texts(rec->events(), "a") == written; }, 10s))
      << texts(rec->events(), "a") << " vs " << written;
  for (const auto& e : rec->events()) {
    EXPECT_EQ(e.event, "nmea-data");
    EXPECT_TRUE(e.json.starts_with(R"({"id":"a","text":"$GP)")) << e.json;
  }
  call("stop_nmea_listener", {{"id", "a"}});
}

TEST(NmeaListen, RestartingAnIdMovesItToTheNewSourceAndStopEndsIt) {
  const std::size_t base = settled_listeners();
  auto rec = std::make_shared<EventRecorder>();
  ASSERT_EQ(call("start_nmea_listener", listener("a", kLan, kS1), rec).text, "null");
  ASSERT_TRUE(eventually([&] { return count_containing(rec->events(), "S1") > 0; }, 20s));
  const auto s1 = accepts(kS1);
  ASSERT_EQ(s1.size(), 1u);
  const auto restart = Clock::now();
  ASSERT_EQ(call("start_nmea_listener", listener("a", kLan, kS2), rec).text, "null");
  std::this_thread::sleep_for(5s);
  // The old thread may take a moment to notice that it was replaced, so the first 3 s are not
  // judged. In the 2 s that remain S2, at one line per 200 ms, has time for about ten.
  auto later = rec->since(restart + 3s);
  EXPECT_EQ(count_containing(later, "S1"), 0u);
  EXPECT_GT(count_containing(later, "S2"), 0u);
  // The old connection was really closed, and the count below shows that one thread remains for
  // the id, not two.
  EXPECT_EQ(lan->entries("close", s1[0]["conn"].get<int>()).size(), 1u);
  EXPECT_EQ(nmea::running_listeners(), base + 1);

  // Stopping an id that was never started answers null as well and leaves listener "a" running.
  EXPECT_EQ(call("stop_nmea_listener", {{"id", "never"}}).text, "null");
  const auto stop = Clock::now();
  EXPECT_EQ(call("stop_nmea_listener", {{"id", "a"}}).text, "null");
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(rec->since(stop + 3s).empty());
  EXPECT_EQ(nmea::running_listeners(), base);
}

TEST(NmeaListen, ADroppedSourceIsReconnectedAfterTheBackOff) {
  auto rec = std::make_shared<EventRecorder>();
  ASSERT_EQ(call("start_nmea_listener", listener("d", kLan, kDrop), rec).text, "null");
  ASSERT_TRUE(eventually([&] { return accepts(kDrop).size() >= 2; }, 30s));
  const auto first = accepts(kDrop)[0], second = accepts(kDrop)[1];
  const auto closes = lan->entries("close", first["conn"].get<int>());
  ASSERT_EQ(closes.size(), 1u);
  // "at" is in milliseconds. The back-off is measured from the close of the first connection, not
  // from its accept, which lies about half a second earlier.
  EXPECT_GE(second["at"].get<double>() - closes[0]["at"].get<double>(), 5000);
  EXPECT_TRUE(eventually([&] { return count_containing(rec->events(), "after") > 0; }, 10s));
  // Counted in the joined text because one event may hold several lines. Exactly five means none
  // was lost or repeated and that the second connection did not run the dropping mode again.
  EXPECT_EQ(occurrences(texts(rec->events(), "d"), "before"), 5u);
  call("stop_nmea_listener", {{"id", "d"}});
}

TEST(NmeaListen, AStopDuringTheBackOffOrAConnectEndsTheThread) {
  const std::size_t base = settled_listeners();
  ASSERT_EQ(call("start_nmea_listener", listener("e", kLan, kCloseBackoff)).text, "null");
  // The source closes every connection at once, so from its first close on the listener spends
  // all but a moment of each 5 s in the back-off (reading the log may take longer than that on a
  // loaded machine, so the case does not wait for one particular back-off).
  ASSERT_TRUE(eventually(
      [&] {
        const auto a = accepts(kCloseBackoff);
        return !a.empty() && !lan->entries("close", a[0]["conn"].get<int>()).empty();
      },
      30s));
  const std::size_t connections = accepts(kCloseBackoff).size();
  call("stop_nmea_listener", {{"id", "e"}});
  // Its waits look at the flag every second; a back-off runs 5 s.
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 4500ms));
  // Longer than the 5 s back-off, so a listener that had survived the stop would have connected
  // again by now.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(accepts(kCloseBackoff).size(), connections);

  // This address does not answer, so the thread sits in its connect when the stop arrives a second
  // later.
  ASSERT_EQ(call("start_nmea_listener", listener("f", "10.213.0.99", 10110)).text, "null");
  std::this_thread::sleep_for(1s);  // inside the 3 s connect
  call("stop_nmea_listener", {{"id", "f"}});
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 10s));
}

TEST(NmeaListen, UdpDatagramsBecomeEventsAndAHeldPortWaitsItsTurn) {
  auto rec = std::make_shared<EventRecorder>();
  ASSERT_EQ(call("start_nmea_listener", listener("u", "ignored", kUdpListen, "udp"), rec).text,
            "null");
  ASSERT_TRUE(eventually(
      [&] {
        auto ev = rec->events();
        // Waiting for the second u1 and u2 means the empty datagram between them has been sent
        // too, so the check below on empty texts has something to catch.
        return count_containing(ev, "u1") > 1 && count_containing(ev, "u2") > 1;
      },
      20s));
  for (const auto& e : rec->events()) {
    EXPECT_NE(payload(e)["text"], "");
    EXPECT_EQ(payload(e)["id"], "u");
  }

  // The listener still holds the port, so a one-shot read cannot bind it and fails with the
  // system's message instead of sharing the datagrams.
  Answer a = call("read_nmea", read_args(kLan, kUdpListen, "udp", 500));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "Could not listen on UDP port " + std::to_string(kUdpListen) + ": " + kAddrInUse);

  // The start answers null although the port is taken: binding happens in the listener's thread,
  // which keeps trying until "u" lets go.
  ASSERT_EQ(call("start_nmea_listener", listener("u2", "ignored", kUdpListen, "udp"), rec).text,
            "null");
  std::this_thread::sleep_for(3s);
  // Searched by id, since the plain text "u2" also occurs in the datagrams that "u" receives.
  EXPECT_EQ(count_containing(rec->events(), R"("id":"u2")"), 0u);
  call("stop_nmea_listener", {{"id", "u"}});
  EXPECT_TRUE(eventually([&] { return count_containing(rec->events(), R"("id":"u2")") > 0; }, 15s));
  call("stop_nmea_listener", {{"id", "u2"}});
}

TEST(NmeaListen, ACharacterCutByTheSourceIsReplacedOnBothSides) {
  auto rec = std::make_shared<EventRecorder>();
  ASSERT_EQ(call("start_nmea_listener", listener("s", kLan, kSplit), rec).text, "null");
  ASSERT_TRUE(eventually([&] { return rec->events().size() >= 2; }, 20s));
  call("stop_nmea_listener", {{"id", "s"}});
  auto ev = rec->events();
  // Each read is converted by itself and no half character is kept for the next one, so the two
  // bytes of one character give two replacements, one at the end of the first text and one at the
  // start of the second.
  EXPECT_EQ(payload(ev[0])["text"], "$GPTXT,caf" + kReplacement);
  EXPECT_EQ(payload(ev[1])["text"], kReplacement + "\r\n");
}

TEST(NmeaListen, BadSourcesAnswerNullAndEmitNothing) {
  const std::size_t base = settled_listeners();
  auto rec = std::make_shared<EventRecorder>();
  // A name that does not resolve, and port 0 for both protocols. The start still answers null, so
  // the failure shows only in the absence of events.
  const std::vector<Json> sources{listener("x1", "nowhere.test", 10110), listener("x2", kLan, 0),
                                  listener("x3", kLan, 0, "udp")};
  for (const auto& s : sources) EXPECT_EQ(call("start_nmea_listener", s, rec).text, "null") << s;
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(rec->events().empty());
  for (const auto& s : sources) call("stop_nmea_listener", {{"id", s["id"]}});
  // Holds whether a thread gave up by itself or was still retrying when it was stopped.
  EXPECT_TRUE(eventually([&] { return nmea::running_listeners() == base; }, 10s));
}

int main(int argc, char** argv) {
  berthlark::nettest::require_harness();  // the UDP cases bind 0.0.0.0
  ::testing::InitGoogleTest(&argc, argv);
  registry = std::make_unique<berthlark::ipc::Registry>(berthlark::app::build_registry());
  lan = std::make_unique<NmeaSource>("lan", script());
  int rc = RUN_ALL_TESTS();
  lan.reset();
  return rc;
}
