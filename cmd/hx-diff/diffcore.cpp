#include "diffcore.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <x86intrin.h>

#include "frame/text.h"

namespace hx::diff {
namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL, kFnvPrime = 0x100000001b3ULL;

std::string_view trimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\v' || s.back() == '\f')) s.remove_suffix(1);
  return s;
}

// The lines that take part, as they are compared (trimmed when asked).
struct Keyed {
  std::vector<uint64_t> keys;
  std::vector<size_t> pos;
  std::vector<std::string_view> bytes;
};

Keyed keyLines(const std::vector<std::string_view>& lines, const DiffOptions& o) {
  Keyed k;
  k.keys.reserve(lines.size());
  k.pos.reserve(lines.size());
  k.bytes.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (o.IgnoreBlankLines && TrimSpace(s).empty()) continue;
    if (o.IgnoreTrailingWS) s = trimTrailingBlanks(s);
    k.keys.push_back(fnv1a(s));
    k.pos.push_back(i);
    k.bytes.push_back(s);
  }
  return k;
}

// Equal keys are only a hint: two lines get one id when their bytes are equal
// too, so a pair of different lines whose keys collide never counts as equal.
struct IdTable {
  struct Entry {
    std::string_view bytes;
    uint32_t id;
  };
  std::unordered_map<uint64_t, std::vector<Entry>> byKey;
  uint32_t next = 0;

  uint32_t idOf(uint64_t key, std::string_view bytes) {
    auto& chain = byKey[key];
    for (const Entry& e : chain)
      if (e.bytes == bytes) return e.id;
    chain.push_back({bytes, next});
    return next++;
  }
};

std::string limitError(size_t l, size_t r) {
  const char* tail = " 行，超过单侧 2 万行上限（内存保护），请先截短文本，或在 API 传 truncate=true / CLI 加 --truncate 以截断比对";
  if (l > kMaxLines && r > kMaxLines) return Format("两侧各 %d", int64_t(l)) + tail;
  if (l > kMaxLines) return Format("左侧 %d", int64_t(l)) + tail;
  return Format("右侧 %d", int64_t(r)) + tail;
}

// Alignments whose bit table exceeds this many cells run one at a time in the
// process: near the line limit one takes about 50 MB, and a burst of them
// from the channel and the window at once would otherwise add up.
constexpr uint64_t kLargeCells = uint64_t(4000) * 4000;
std::mutex largeMu;

}  // namespace

uint64_t fnv1a(std::string_view bytes) {
  uint64_t h = kFnvBasis;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;  // CR LF is one line break
    out.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return out;
}

std::vector<std::string_view> TruncateLines(std::vector<std::string_view> lines, size_t max) {
  if (lines.size() > max) lines.resize(max);
  return lines;
}

void lineKeys(const std::vector<std::string_view>& lines, const DiffOptions& o, std::vector<uint64_t>* keys,
              std::vector<size_t>* positions) {
  Keyed k = keyLines(lines, o);
  *keys = std::move(k.keys);
  *positions = std::move(k.pos);
}

// Bit-parallel LCS (one machine word holds 64 cells of a table row): row i of
// the table is kept as a bit vector whose zero bits mark the columns where
// the LCS length grows by one. That is all the walk back needs: where the
// lines differ, the walk goes left exactly when the length above is smaller
// than here, and here and above are counts of zero bits. An eighth of a byte
// per cell instead of a byte, and 64 cells per step.
std::vector<Move> alignIds(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  const size_t n = a.size(), m = b.size();
  std::vector<Move> moves;
  moves.reserve(n + m);
  if (n == 0 || m == 0) {
    for (size_t j = 0; j < m; ++j) moves.push_back({-1, int32_t(j)});
    for (size_t i = 0; i < n; ++i) moves.push_back({int32_t(i), -1});
    return moves;
  }
  std::unique_lock<std::mutex> gate(largeMu, std::defer_lock);
  if (uint64_t(n) * m > kLargeCells) gate.lock();

  const size_t W = (m + 63) / 64;
  // Where each id occurs on the right; ids that occur more often than a row
  // has words keep a ready mask (there are at most 64 such ids).
  uint32_t maxId = 0;
  for (uint32_t x : a) maxId = std::max(maxId, x);
  for (uint32_t x : b) maxId = std::max(maxId, x);
  std::vector<std::vector<uint32_t>> where(size_t(maxId) + 1);
  for (size_t j = 0; j < m; ++j) where[b[j]].push_back(uint32_t(j));
  std::unordered_map<uint32_t, std::vector<uint64_t>> ready;
  for (uint32_t x : a) {
    if (where[x].size() > W && !ready.count(x)) {
      std::vector<uint64_t> mask(W, 0);
      for (uint32_t j : where[x]) mask[j / 64] |= uint64_t(1) << (j % 64);
      ready.emplace(x, std::move(mask));
    }
  }

  std::unique_ptr<uint64_t[]> rows(new uint64_t[(n + 1) * W]);
  std::fill(rows.get(), rows.get() + W, ~uint64_t(0));
  std::vector<uint64_t> scratch(W, 0);
  for (size_t i = 1; i <= n; ++i) {
    const uint64_t* prev = rows.get() + (i - 1) * W;
    uint64_t* cur = rows.get() + i * W;
    const std::vector<uint32_t>& at = where[a[i - 1]];
    if (at.empty()) {
      std::copy(prev, prev + W, cur);
      continue;
    }
    const uint64_t* match;
    auto r = at.size() > W ? ready.find(a[i - 1]) : ready.end();
    if (r != ready.end()) {
      match = r->second.data();
    } else {
      for (uint32_t j : at) scratch[j / 64] |= uint64_t(1) << (j % 64);
      match = scratch.data();
    }
    unsigned char carry = 0, borrow = 0;
    for (size_t k = 0; k < W; ++k) {
      uint64_t v = prev[k], u = v & match[k];
      unsigned long long sum, diff;
      carry = _addcarry_u64(carry, v, u, &sum);
      borrow = _subborrow_u64(borrow, v, u, &diff);
      cur[k] = sum | diff;
    }
    if (r == ready.end())
      for (uint32_t j : at) scratch[j / 64] = 0;
  }

  // LCS length of the first j right lines against the first i left lines.
  auto length = [&](size_t i, size_t j) -> size_t {
    if (i == 0) return 0;
    const uint64_t* row = rows.get() + i * W;
    size_t ones = 0, k = 0;
    for (; (k + 1) * 64 <= j; ++k) ones += size_t(std::popcount(row[k]));
    if (size_t rest = j - k * 64) ones += size_t(std::popcount(row[k] & ((uint64_t(1) << rest) - 1)));
    return j - ones;
  };

  size_t i = n, j = m;
  size_t here = length(n, m);
  while (i > 0 && j > 0) {
    if (a[i - 1] == b[j - 1]) {
      moves.push_back({int32_t(i - 1), int32_t(j - 1)});
      --i, --j, --here;
    } else if (length(i - 1, j) < here) {
      moves.push_back({-1, int32_t(j - 1)});  // the left neighbour is larger
      --j;
    } else {
      moves.push_back({int32_t(i - 1), -1});  // up, ties included
      --i;
    }
  }
  for (; i > 0; --i) moves.push_back({int32_t(i - 1), -1});
  for (; j > 0; --j) moves.push_back({-1, int32_t(j - 1)});
  std::reverse(moves.begin(), moves.end());
  return moves;
}

std::vector<DiffRow> pairMods(std::vector<DiffRow> rows) {
  std::vector<DiffRow> out;
  out.reserve(rows.size());
  size_t i = 0;
  while (i < rows.size()) {
    const std::string t = rows[i].Type;
    if (t != "add" && t != "del") {
      out.push_back(std::move(rows[i++]));
      continue;
    }
    const std::string other = t == "add" ? "del" : "add";
    size_t firstEnd = i;
    while (firstEnd < rows.size() && rows[firstEnd].Type == t) ++firstEnd;
    size_t secondEnd = firstEnd;
    while (secondEnd < rows.size() && rows[secondEnd].Type == other) ++secondEnd;
    size_t n1 = firstEnd - i, n2 = secondEnd - firstEnd, pairs = std::min(n1, n2);
    for (size_t k = 0; k < pairs; ++k) {
      DiffRow& x = rows[i + k];
      DiffRow& y = rows[firstEnd + k];
      DiffRow& del = t == "del" ? x : y;
      DiffRow& add = t == "del" ? y : x;
      out.push_back({"mod", del.LNo, std::move(del.LText), add.RNo, std::move(add.RText)});
    }
    for (size_t k = i + pairs; k < firstEnd; ++k) out.push_back(std::move(rows[k]));
    for (size_t k = firstEnd + pairs; k < secondEnd; ++k) out.push_back(std::move(rows[k]));
    i = secondEnd;
  }
  return out;
}

bool DiffLines(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
               const DiffOptions& o, DiffResult* out, std::string* err) {
  *out = {};
  if (left.size() > kMaxLines || right.size() > kMaxLines) {
    *err = limitError(left.size(), right.size());
    return false;
  }
  Keyed ka = keyLines(left, o), kb = keyLines(right, o);
  IdTable ids;
  std::vector<uint32_t> ia(ka.keys.size()), ib(kb.keys.size());
  for (size_t k = 0; k < ia.size(); ++k) ia[k] = ids.idOf(ka.keys[k], ka.bytes[k]);
  for (size_t k = 0; k < ib.size(); ++k) ib[k] = ids.idOf(kb.keys[k], kb.bytes[k]);

  size_t na = ia.size(), nb = ib.size();
  size_t pre = 0;
  while (pre < na && pre < nb && ia[pre] == ib[pre]) ++pre;
  size_t suf = 0;
  while (suf < na - pre && suf < nb - pre && ia[na - 1 - suf] == ib[nb - 1 - suf]) ++suf;

  std::vector<Move> moves = alignIds(std::vector<uint32_t>(ia.begin() + pre, ia.end() - suf),
                                     std::vector<uint32_t>(ib.begin() + pre, ib.end() - suf));

  auto leftRow = [&](size_t k, DiffRow& r) {
    r.LNo = int64_t(ka.pos[k]) + 1;
    r.LText = std::string(left[ka.pos[k]]);
  };
  auto rightRow = [&](size_t k, DiffRow& r) {
    r.RNo = int64_t(kb.pos[k]) + 1;
    r.RText = std::string(right[kb.pos[k]]);
  };
  std::vector<DiffRow> rows;
  rows.reserve(pre + suf + moves.size());
  auto eqRow = [&](size_t x, size_t y) {
    DiffRow r;
    r.Type = "eq";
    leftRow(x, r);
    rightRow(y, r);
    rows.push_back(std::move(r));
  };
  for (size_t k = 0; k < pre; ++k) eqRow(k, k);
  for (const Move& mv : moves) {
    if (mv.a >= 0 && mv.b >= 0) {
      eqRow(pre + size_t(mv.a), pre + size_t(mv.b));
      continue;
    }
    DiffRow r;
    if (mv.a < 0) {
      r.Type = "add";
      rightRow(pre + size_t(mv.b), r);
    } else {
      r.Type = "del";
      leftRow(pre + size_t(mv.a), r);
    }
    rows.push_back(std::move(r));
  }
  for (size_t k = 0; k < suf; ++k) eqRow(na - suf + k, nb - suf + k);

  out->rows = pairMods(std::move(rows));
  for (const DiffRow& r : out->rows) {
    if (r.Type == "add") ++out->stat.Add;
    else if (r.Type == "del") ++out->stat.Del;
    else if (r.Type == "mod") ++out->stat.Mod;
    else ++out->stat.Same;
  }
  return true;
}

bool DiffText(std::string_view left, std::string_view right, const DiffOptions& o, DiffResult* out, std::string* err) {
  return DiffLines(SplitLines(left), SplitLines(right), o, out, err);
}

}  // namespace hx::diff
