#pragma once
// Runs a shell command for a test and keeps its status and combined output.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace berthlark::test {

struct Outcome {
  int status;
  std::string output;
};

inline Outcome run(const std::string& command) {
  Outcome r{-1, {}};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Appended rather than "literal" + std::string&&: GCC 12 at -O3 reports a false -Wrestrict
// overlap in the insert that operator+ does there.
inline std::string quote(const std::filesystem::path& p) {
  return std::string("'").append(p.string()).append("'");
}

}  // namespace berthlark::test
