// Dispatch and decoding of one lan_http_request call, against parsing its JSON alone: the
// registry's own share of a call should be small next to the parse it cannot avoid.
#include <benchmark/benchmark.h>

#include "app/units.hpp"

namespace ipc = berthlark::ipc;

namespace {

const char* kArgs = R"({"url":"http://192.168.1.20/rpc/Shelly.GetStatus","method":"POST",)"
                    R"("headers":{"Content-Type":"application/json","Authorization":"Digest x"},)"
                    R"("body":"{\"id\":1,\"method\":\"Shelly.GetStatus\"}","timeoutMs":8000})";

void BM_ParseArgumentsOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto j = berthlark::Json::parse(kArgs);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_ParseArgumentsOnly);

void BM_DispatchAndDecode(benchmark::State& state) {
  ipc::Registry r = berthlark::app::build_registry();
  const ipc::Command* base = r.find("lan_http_request");
  // Same table row, answered inline so only dispatch and decoding are measured.
  r.add({"lan_http_request", base->args, ipc::RunPlace::Main,
         [](const ipc::Args& a, const ipc::CallContext&, const ipc::Reply& reply) {
           reply.ok(a.text("url"));
         }});
  ipc::CallContext ctx;
  for (auto _ : state) {
    r.invoke(
        "lan_http_request", std::string(kArgs), ctx,
        ipc::Reply("lan_http_request", [](bool, std::string t) { benchmark::DoNotOptimize(t); }));
  }
}
BENCHMARK(BM_DispatchAndDecode);

// The IPC benchmark's command through the registry, native side only: what one local_ipv4s call
// costs the main thread beyond the bridge (the address list is cached between link changes).
void BM_LocalIpv4sCall(benchmark::State& state) {
  ipc::Registry r = berthlark::app::build_registry();
  ipc::CallContext ctx;
  ctx.window = "main";
  for (auto _ : state) {
    r.invoke("local_ipv4s", std::string("{}"), ctx,
             ipc::Reply("local_ipv4s", [](bool, std::string t) { benchmark::DoNotOptimize(t); }));
  }
}
BENCHMARK(BM_LocalIpv4sCall);

}  // namespace
