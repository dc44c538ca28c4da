// The secret store's load before the app mounts: one get_all through the registry and the
// libsecret backend with 200 items against 1, on the private bus of
//   native/tests/secrets/private-bus.sh build/native/bench/berthlark_bench
//   --benchmark_filter=SecretStore
// Anywhere else it is skipped, so a benchmark run never writes to a real keyring.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <string>

#include "app/units.hpp"
#include "secrets/linux/backend.hpp"
#include "secrets/secrets.hpp"

namespace ipc = berthlark::ipc;
using berthlark::Json;

namespace {

bool on_private_bus() {
  const char* keyring = std::getenv("BERTHLARK_PRIVATE_KEYRING");
  const char* home = std::getenv("HOME");
  return keyring && home && std::string(keyring) == home;
}

std::string call(const ipc::Registry& r, const std::string& cmd, const Json& args) {
  std::promise<std::string> p;
  r.invoke(cmd, args, ipc::CallContext{},
           ipc::Reply(cmd, [&p](bool ok, std::string t) { p.set_value(ok ? t : "failed: " + t); }));
  return p.get_future().get();
}

void BM_SecretStoreGetAll(benchmark::State& state) {
  if (!on_private_bus()) {
    state.SkipWithError("run through native/tests/secrets/private-bus.sh");
    return;
  }
  ipc::Registry r = berthlark::app::build_registry();
  berthlark::secrets::install(r, berthlark::secrets::libsecret_backend());
  call(r, "plugin:secrets|clear", Json::object());
  // Records the size of a router credential or a Wi-Fi record.
  const std::string value(160, 'v');
  for (int i = 0; i < state.range(0); ++i) {
    call(r, "plugin:secrets|set",
         {{"key", "net_cred_tqm_net_" + std::to_string(i)}, {"value", value}});
  }
  for (auto _ : state) {
    std::string all = call(r, "plugin:secrets|get_all", Json::object());
    benchmark::DoNotOptimize(all);
  }
  call(r, "plugin:secrets|clear", Json::object());
}
BENCHMARK(BM_SecretStoreGetAll)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
