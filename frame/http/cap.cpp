#include "frame/http/cap.h"

#include <algorithm>

namespace hx::http::detail {

ptrdiff_t PickVictim(const std::vector<ConnLoad>& open, int64_t now, int64_t young, int64_t second, int64_t minRate) {
  const double perSecond = double(second);
  ptrdiff_t best = -1;
  int bestRank = 4;
  double bestRate = 0;
  int64_t bestSince = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    const ConnLoad& p = open[i];
    int rank;
    double rate = 0;
    const int64_t since = p.waitSince;
    if (p.wait == ConnWait::Closing) {
      rank = 0;
    } else if (p.wait == ConnWait::Idle) {
      rank = 1;
    } else if (p.wait == ConnWait::Header || p.wait == ConnWait::Body) {
      int64_t el = now - since;
      rank = el >= young ? 2 : 3;
      rate = double(p.reqBytes) * perSecond / double(std::max<int64_t>(el, 1));
    } else if (p.bodyWaitStart != 0) {
      // Judged as if it had waited `young` at least: a body just asked for
      // is below the minimum only while it has brought less than a second's
      // worth of it.
      int64_t waited = p.bodyWaited + (now - p.bodyWaitStart);
      rate = double(p.bodyBytes) * perSecond / double(std::max(waited, young));
      if (minRate <= 0 || rate >= double(minRate)) continue;
      rank = waited >= young ? 2 : 3;
    } else {
      continue;
    }
    bool better = rank < bestRank ||
                  (rank == bestRank &&
                   (rank == 2 ? (rate < bestRate || (rate == bestRate && since < bestSince)) : since < bestSince));
    if (better) {
      best = ptrdiff_t(i);
      bestRank = rank;
      bestRate = rate;
      bestSince = since;
    }
  }
  return best;
}

}  // namespace hx::http::detail
