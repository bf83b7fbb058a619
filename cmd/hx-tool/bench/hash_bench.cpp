// hxtool_hashbench FILE [ALGOS]: hashes FILE with the toolbox engine and prints
// "<algo> <hex>" lines and "seconds <s>" on standard output.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "frame/text.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hxtool_hashbench FILE [md5,sha1,sha256]\n");
    return 2;
  }
  // The list stays empty when no second argument is given, which leaves the choice of algorithms
  // to hashRun.
  std::vector<std::string> algos;
  if (argc > 2) {
    std::string list = hx::Narrow(argv[2]);
    for (std::size_t start = 0;;) {
      std::size_t comma = list.find(',', start);
      // For the last piece comma is npos, and npos - start still exceeds what is left, so substr
      // runs to the end: "md5,sha1" gives "md5", then "sha1".
      algos.push_back(list.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // A steady clock keeps clock adjustments out of the figure, which covers the whole hashRun call.
  const auto t0 = std::chrono::steady_clock::now();
  auto r = hx::tool::hashRun("", hx::Narrow(argv[1]), algos);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    return 1;
  }
  for (const auto& a : r->algos) std::printf("%s %s\n", a.c_str(), r->hashes.at(a).c_str());
  std::printf("seconds %.3f\n", secs);
  return 0;
}
