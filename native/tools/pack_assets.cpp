// pack_assets [--quality N] DIST OUT: packs the front end's build output DIST into generated
// sources in OUT (see core/assets/pack.hpp). Fails when DIST has no index.html, the window's
// entry page.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "assets/pack.hpp"

int main(int argc, char** argv) {
  int quality = 11;
  int arg = 1;
  if (argc == 5 && std::strcmp(argv[1], "--quality") == 0) {
    quality = std::atoi(argv[2]);
    arg = 3;
  }
  if (argc - arg != 2 || quality < 0 || quality > 11) {
    std::fprintf(stderr, "usage: pack_assets [--quality 0-11] DIST_DIR OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path dist = argv[arg];
  try {
    if (!std::filesystem::is_regular_file(dist / "index.html")) {
      std::fprintf(stderr,
                   "pack_assets: %s has no index.html: build the front end first "
                   "(make build, or npm run build in web/)\n",
                   dist.string().c_str());
      return 1;
    }
    const auto table = berthlark::assets::pack_directory(dist, quality);
    berthlark::assets::write_sources(table, argv[arg + 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pack_assets: %s\n", e.what());
    return 1;
  }
  return 0;
}
