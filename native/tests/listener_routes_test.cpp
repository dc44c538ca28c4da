#include <gtest/gtest.h>

#include <mutex>

#include "listener/routes.hpp"
#include "text/utf8.hpp"

using berthlark::Json;
namespace listener = berthlark::listener;

namespace {

class Recorder : public berthlark::ipc::EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.push_back(event + " " + payload.dump());
  }
  std::mutex mu;
  std::vector<std::string> events;
};

}  // namespace

TEST(ListenerRoutes, AnswersAndEventsByRequest) {
  struct Case {
    std::string method, target;
    unsigned status;
    std::vector<std::string> events;
  };
  const std::string q = "/api/shelly?vid=v_1&device=shellyplus1-abc&ip=1.2.3.4&k=s3&event=";
  const std::string shelly = R"(shelly-local-event {"device":"shellyplus1-abc","event":")";
  const std::string tail = R"(","ip":"10.213.0.7","vid":"v_1"})";
  const std::vector<Case> cases{
      {"GET", q + "flood.alarm", 200, {"flood-alarm null", shelly + "flood.alarm" + tail}},
      {"POST", q + "flood.alarm", 200, {"flood-alarm null", shelly + "flood.alarm" + tail}},
      {"GET", q + "temperature.change", 200, {shelly + "temperature.change" + tail}},
      {"GET", q + "LEAK", 200, {"flood-alarm null", shelly + "LEAK" + tail}},
      {"GET", q + "LEA%E2%84%AA", 200, {"flood-alarm null", shelly + "LEA\u212A" + tail}},
      {"GET", q + "smoke.alarm", 200, {"flood-alarm null", shelly + "smoke.alarm" + tail}},
      {"GET", q + "flood.alarm_off", 200, {shelly + "flood.alarm_off" + tail}},
      {"GET", q + "FLOOD.ALARM_OFF", 200, {shelly + "FLOOD.ALARM_OFF" + tail}},
      {"GET", q + "%FF%FEflood", 200, {"flood-alarm null", shelly + "\uFFFD\uFFFDflood" + tail}},
      {"GET",
       "/api/shelly?k=s3",
       200,
       {R"(shelly-local-event {"device":"","event":"","ip":"10.213.0.7","vid":""})"}},
      {"GET",
       "/api/shelly?event=rain&k=wrong&k=s3",
       200,
       {R"(shelly-local-event {"device":"","event":"rain","ip":"10.213.0.7","vid":""})"}},
      {"GET", "/api/shelly?event=flood", 403, {}},
      {"GET", "/api/shelly?event=flood&k=wrong", 403, {}},
      {"GET", "/api/shelly?event=flood&k=", 403, {}},
      {"GET", "/api/shelly?event=flood&k=s3&k=wrong", 403, {}},
      {"GET", "/api/shelly?event=flood&k=S3", 403, {}},
      {"POST", "/api/webhook/flood?k=s3", 200, {"flood-alarm null"}},
      {"POST", "/api/webhook/flood?k=s3&event=temperature&device=x", 200, {"flood-alarm null"}},
      {"POST", "/api/webhook/flood", 403, {}},
      {"GET", "/api/webhook/flood?k=s3", 405, {}},
      {"HEAD", "/api/shelly?k=s3", 405, {}},
      {"GET", "/api/shelly/?k=s3", 404, {}},
      {"GET", "/api/Shelly?k=s3", 404, {}},
      {"GET", "/api/%73helly?k=s3", 404, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto rec = std::make_shared<Recorder>();
    auto a = listener::handle_request(c.method, c.target, "10.213.0.7", "s3", rec);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(rec->events, c.events);
    if (c.status == 405) {
      EXPECT_FALSE(a.allow.empty());
    }
  }
  auto rec = std::make_shared<Recorder>();
  EXPECT_EQ(listener::handle_request("GET", "/api/shelly?k=", "10.0.0.1", "", rec).status, 403u);
  EXPECT_EQ(listener::handle_request("GET", "/api/shelly", "10.0.0.1", "", rec).status, 403u);
  EXPECT_EQ(listener::handle_request("GET", "/api/webhook/flood", "x", "s3", rec).allow, "POST");
  EXPECT_EQ(listener::handle_request("PUT", "/api/shelly", "x", "s3", rec).allow, "GET, POST");
  EXPECT_TRUE(rec->events.empty());
}

TEST(ListenerRoutes, QueryParserNeverFails) {
  auto m = listener::parse_query("a=1&b=x+y&c=%41%zz&d&a=2&&e=%E2%82&=v&f=g=h");
  EXPECT_EQ(m["a"], "2");
  EXPECT_EQ(m["b"], "x y");
  EXPECT_EQ(m["c"], "A%zz");
  EXPECT_EQ(m["d"], "");
  EXPECT_EQ(m["e"], "\uFFFD");
  EXPECT_EQ(m[""], "v");
  EXPECT_EQ(m["f"], "g=h");
  EXPECT_NO_THROW(Json(m).dump());
}

TEST(ListenerRoutes, ThrowingSinkStillAnswersOk) {
  struct Throwing : berthlark::ipc::EventSink {
    void emit(const std::string&, const Json&) override { throw std::runtime_error("gone"); }
  };
  auto a = listener::handle_request("GET", "/api/shelly?event=flood&k=s3", "1.2.3.4", "s3",
                                    std::make_shared<Throwing>());
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, "OK");
}

TEST(Utf8, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\uFFFD";
  for (const auto& c : std::vector<Case>{{"plain", "plain"},
                                         {"\xC3\xA9", "\xC3\xA9"},
                                         {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                         {"\xFF", R},
                                         {"\xE2\x82", R},
                                         {"\xE2\x82x", R + "x"},
                                         {"\xF0\x80\x80", R + R + R},
                                         {"\xED\xA0\x80", R + R + R},
                                         {"\xC0\xAF", R + R},
                                         {"\xF4\x90\x80\x80", R + R + R + R},
                                         {"\xF1\x80\x80", R}}) {
    EXPECT_EQ(berthlark::text::to_valid_utf8(c.in), c.out);
  }
}
