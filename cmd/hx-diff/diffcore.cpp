#include "diffcore.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <x86intrin.h>

#include "frame/text.h"

namespace hx::diff {
namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL, kFnvPrime = 0x100000001b3ULL;

// Byte scans of our own: the C library's memchr and memcmp, as the program
// gets them on Windows, go a byte at a time, and these run over every line.
constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;

uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The first LF at or after `from`, else npos.
size_t findLF(std::string_view s, size_t from) {
  const char* p = s.data();
  size_t n = s.size(), i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = load8(p + i) ^ (kOnes * '\n');
    // The lowest marked byte is always an LF (a false mark needs an LF below it).
    if (uint64_t mark = (x - kOnes) & ~x & kHighs) return i + size_t(std::countr_zero(mark)) / 8;
  }
  for (; i < n; ++i)
    if (p[i] == '\n') return i;
  return std::string_view::npos;
}

// How many LFs the text holds: each word's LF bytes marked exactly (no
// borrow between bytes) and counted.
size_t countLF(std::string_view s) {
  constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7FULL;
  const char* p = s.data();
  size_t n = s.size(), i = 0, count = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x = load8(p + i) ^ (kOnes * '\n');
    uint64_t zero = ~(((x & kLows) + kLows) | x | kLows);
    count += size_t(((zero >> 7) * kOnes) >> 56);  // the marks summed (no popcount instruction assumed)
  }
  for (; i < n; ++i) count += p[i] == '\n';
  return count;
}

bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  size_t n = a.size(), i = 0;
  for (; i + 8 <= n; i += 8)
    if (load8(a.data() + i) != load8(b.data() + i)) return false;
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::string_view trimTrailingBlanks(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

// The lines that take part, as they are compared (trimmed when asked).
struct Keyed {
  std::vector<uint64_t> keys;
  std::vector<size_t> pos;
  std::vector<std::string_view> bytes;
};

// FNV-1a of two lines at once: each byte waits on the multiply before it,
// so two independent chains side by side take about the time of one.
void fnv1aPair(std::string_view a, std::string_view b, uint64_t* ha, uint64_t* hb) {
  uint64_t x = kFnvBasis, y = kFnvBasis;
  size_t n = std::min(a.size(), b.size()), i = 0;
  for (; i < n; ++i) {
    x = (x ^ static_cast<unsigned char>(a[i])) * kFnvPrime;
    y = (y ^ static_cast<unsigned char>(b[i])) * kFnvPrime;
  }
  for (size_t j = i; j < a.size(); ++j) x = (x ^ static_cast<unsigned char>(a[j])) * kFnvPrime;
  for (size_t j = i; j < b.size(); ++j) y = (y ^ static_cast<unsigned char>(b[j])) * kFnvPrime;
  *ha = x;
  *hb = y;
}

Keyed keyLines(const std::vector<std::string_view>& lines, const DiffOptions& o) {
  Keyed k;
  k.pos.reserve(lines.size());
  k.bytes.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view s = lines[i];
    if (o.IgnoreBlankLines && TrimSpace(s).empty()) continue;
    if (o.IgnoreTrailingWS) s = trimTrailingBlanks(s);
    k.pos.push_back(i);
    k.bytes.push_back(s);
  }
  size_t n = k.bytes.size();
  k.keys.resize(n);
  size_t i = 0;
  for (; i + 1 < n; i += 2) fnv1aPair(k.bytes[i], k.bytes[i + 1], &k.keys[i], &k.keys[i + 1]);
  if (i < n) k.keys[i] = fnv1a(k.bytes[i]);
  return k;
}

// Equal keys are only a hint: two lines get one id when their bytes are equal
// too, so a pair of different lines whose keys collide never counts as equal.
// Open addressing in one block: no allocation per line.
class IdTable {
 public:
  explicit IdTable(size_t lines) {
    size_t cap = 16;
    while (cap < lines + lines / 2) cap *= 2;
    slots_.assign(cap, Slot{});
    mask_ = cap - 1;
    first_.reserve(lines);
  }
  uint32_t idOf(uint64_t key, std::string_view bytes) {
    for (size_t i = size_t(key ^ (key >> 29)) & mask_;; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.idPlus1 == 0) {
        first_.push_back(bytes);
        s = {key, uint32_t(first_.size())};
        return s.idPlus1 - 1;
      }
      if (s.key == key && sameBytes(first_[s.idPlus1 - 1], bytes)) return s.idPlus1 - 1;
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t idPlus1 = 0;  // 0: empty
  };
  std::vector<Slot> slots_;
  std::vector<std::string_view> first_;  // each id's bytes, for the confirming compare
  size_t mask_ = 0;
};

// A row before its texts are copied: the type and the two line positions
// (-1 for the side it lacks).
enum RowType : uint8_t { kEq, kAdd, kDel, kMod };
struct RowRef {
  RowType type;
  int32_t l, r;
};

const char* typeName(RowType t) {
  static const char* const names[] = {"eq", "add", "del", "mod"};
  return names[t];
}

// The pairing pass over any kind of row: each run of added rows with the run
// of deleted rows right behind it (or the other way round) becomes paired
// modified rows, then the unpaired rest of the first run, then of the second.
template <class Row, class TypeOf, class Pair>
std::vector<Row> pairRuns(std::vector<Row> rows, TypeOf typeOf, Pair pair) {
  std::vector<Row> out;
  out.reserve(rows.size());
  size_t i = 0;
  while (i < rows.size()) {
    RowType t = typeOf(rows[i]);
    if (t != kAdd && t != kDel) {
      out.push_back(std::move(rows[i++]));
      continue;
    }
    RowType other = t == kAdd ? kDel : kAdd;
    size_t firstEnd = i;
    while (firstEnd < rows.size() && typeOf(rows[firstEnd]) == t) ++firstEnd;
    size_t secondEnd = firstEnd;
    while (secondEnd < rows.size() && typeOf(rows[secondEnd]) == other) ++secondEnd;
    size_t pairs = std::min(firstEnd - i, secondEnd - firstEnd);
    for (size_t k = 0; k < pairs; ++k) {
      Row& x = rows[i + k];
      Row& y = rows[firstEnd + k];
      out.push_back(t == kDel ? pair(x, y) : pair(y, x));
    }
    for (size_t k = i + pairs; k < firstEnd; ++k) out.push_back(std::move(rows[k]));
    for (size_t k = firstEnd + pairs; k < secondEnd; ++k) out.push_back(std::move(rows[k]));
    i = secondEnd;
  }
  return out;
}

std::string limitError(size_t l, size_t r) {
  const char* tail =
      " 行，超过单侧 2 万行上限（内存保护），请先截短文本，或在 API 传 truncate=true / CLI 加 --truncate 以截断比对";
  if (l > kMaxLines && r > kMaxLines) return Format("两侧各 %d", int64_t(l)) + tail;
  if (l > kMaxLines) return Format("左侧 %d", int64_t(l)) + tail;
  return Format("右侧 %d", int64_t(r)) + tail;
}

// Alignments whose bit table exceeds this many cells run one at a time in the
// process: near the line limit one takes about 50 MB, and a burst of them
// from the channel and the window at once would otherwise add up.
constexpr uint64_t kLargeCells = uint64_t(4000) * 4000;
// Process-wide: the limit holds across the whole process, the channel and the
// window alike.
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
  out.reserve(countLF(text) + 1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t lf = findLF(text, start);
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
namespace {

// Where each id occurs on the right; ids that occur more often than a row
// has words keep a ready mask (there are at most 64 such ids).
struct rightIndex {
  std::vector<std::vector<uint32_t>> where;
  std::unordered_map<uint32_t, std::vector<uint64_t>> ready;
};

rightIndex indexRight(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t W) {
  rightIndex x;
  uint32_t maxId = 0;
  for (uint32_t v : a) maxId = std::max(maxId, v);
  for (uint32_t v : b) maxId = std::max(maxId, v);
  x.where.resize(size_t(maxId) + 1);
  for (size_t j = 0; j < b.size(); ++j) x.where[b[j]].push_back(uint32_t(j));
  for (uint32_t v : a) {
    if (x.where[v].size() > W && !x.ready.count(v)) {
      std::vector<uint64_t> mask(W, 0);
      for (uint32_t j : x.where[v]) mask[j / 64] |= uint64_t(1) << (j % 64);
      x.ready.emplace(v, std::move(mask));
    }
  }
  return x;
}

// Row i of the table, W words each; row 0 is all ones (no length yet).
struct bitRows {
  size_t W;
  std::unique_ptr<uint64_t[]> rows;

  // LCS length of the first j right lines against the first i left lines.
  size_t length(size_t i, size_t j) const {
    if (i == 0) return 0;
    const uint64_t* row = rows.get() + i * W;
    size_t ones = 0, k = 0;
    for (; (k + 1) * 64 <= j; ++k) ones += size_t(std::popcount(row[k]));
    if (size_t rest = j - k * 64) ones += size_t(std::popcount(row[k] & ((uint64_t(1) << rest) - 1)));
    return j - ones;
  }
};

bitRows fillRows(std::span<const uint32_t> a, const rightIndex& x, size_t W) {
  const size_t n = a.size();
  bitRows t{W, std::unique_ptr<uint64_t[]>(new uint64_t[(n + 1) * W])};
  std::fill(t.rows.get(), t.rows.get() + W, ~uint64_t(0));
  std::vector<uint64_t> scratch(W, 0);
  for (size_t i = 1; i <= n; ++i) {
    const uint64_t* prev = t.rows.get() + (i - 1) * W;
    uint64_t* cur = t.rows.get() + i * W;
    const std::vector<uint32_t>& at = x.where[a[i - 1]];
    if (at.empty()) {
      std::copy(prev, prev + W, cur);
      continue;
    }
    const uint64_t* match;
    auto r = at.size() > W ? x.ready.find(a[i - 1]) : x.ready.end();
    if (r != x.ready.end()) {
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
    if (r == x.ready.end())
      for (uint32_t j : at) scratch[j / 64] = 0;
  }
  return t;
}

// From the bottom right corner back to the top left, then put in order.
void walkBack(const bitRows& t, std::span<const uint32_t> a, std::span<const uint32_t> b, std::vector<Move>* moves) {
  size_t i = a.size(), j = b.size();
  size_t here = t.length(i, j);
  while (i > 0 && j > 0) {
    if (a[i - 1] == b[j - 1]) {
      moves->push_back({int32_t(i - 1), int32_t(j - 1)});
      --i, --j, --here;
    } else if (t.length(i - 1, j) < here) {
      moves->push_back({-1, int32_t(j - 1)});  // the left neighbour is larger
      --j;
    } else {
      moves->push_back({int32_t(i - 1), -1});  // up, ties included
      --i;
    }
  }
  for (; i > 0; --i) moves->push_back({int32_t(i - 1), -1});
  for (; j > 0; --j) moves->push_back({-1, int32_t(j - 1)});
  std::reverse(moves->begin(), moves->end());
}

}  // namespace

std::vector<Move> alignBits(std::span<const uint32_t> a, std::span<const uint32_t> b) {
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
  bitRows t = fillRows(a, indexRight(a, b, W), W);
  walkBack(t, a, b, &moves);
  return moves;
}

// For texts that differ in few places: the table's walk needs, where two
// lines differ, only which of the two neighbours has the longer common
// subsequence, and that is the one with the smaller edit distance (lines
// added plus lines deleted) from the start. Those distances come from the
// furthest points that d edits reach on each diagonal (Myers' forward
// search), kept for every d up to the total; a distance is then the first d
// whose furthest point on the cell's diagonal lies at or past the cell,
// since distances never fall along a diagonal. Memory and time grow with the
// square of the total, so past maxD the caller takes the bit table instead.
bool alignMyers(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t maxD, std::vector<Move>* out) {
  const int n = int(a.size()), m = int(b.size());
  // far[off[d] + (k + d) / 2]: the furthest x (left lines used) that at most
  // d edits reach on diagonal k = x - y, -1 where none does.
  std::vector<int32_t> far;
  std::vector<size_t> off;
  far.reserve(size_t(1) << 16);  // a few hundred edits fit without moving
  off.reserve(512);
  auto at = [&](int d, int k) -> int32_t {
    if (d < 0 || k < -d || k > d) return -1;
    return far[off[size_t(d)] + size_t((k + d) / 2)];
  };
  int total = -1;
  for (int d = 0; total < 0 || d <= total + 1; ++d) {
    if (size_t(d) > maxD + 1) return false;
    off.push_back(far.size());
    far.resize(far.size() + size_t(d) + 1, -1);
    for (int k = -d; k <= d; k += 2) {
      if (k > n || k < -m) continue;
      // Every point of a diagonal before its furthest one is reached with no
      // more edits, so a step comes from the last point that still has room
      // for it: a line added needs y < m, a line deleted x < n.
      int x = d == 0 ? 0 : -1;
      if (int down = at(d - 1, k + 1); down >= 0) {
        int from = std::min(down, m + k);
        if (from >= std::max(0, k + 1)) x = std::max(x, from);
      }
      if (int right = at(d - 1, k - 1); right >= 0) {
        int from = std::min(right, n - 1);
        if (from >= std::max(0, k - 1)) x = std::max(x, from + 1);
      }
      x = std::max(x, int(at(d - 2, k)));
      if (x < 0) continue;
      int y = x - k;
      while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) ++x, ++y;
      far[off[size_t(d)] + size_t((k + d) / 2)] = x;
      if (total < 0 && x == n && y == m) total = d;
    }
    if (total >= 0 && size_t(total) > maxD) return false;
  }
  const int last = int(off.size()) - 1;
  // The edit distance of the first i left and j right lines; last + 1 when
  // larger than anything kept (never on the walk's own path).
  auto dist = [&](int i, int j) {
    int k = i - j, lo = std::abs(k), hi = last - ((last - lo) & 1);
    if (hi < lo) return last + 1;
    if (at(hi, k) < i) return last + 1;
    while (lo < hi) {  // same parity as k throughout
      int mid = lo + ((hi - lo) / 2 & ~1);
      if (at(mid, k) >= i) hi = mid;
      else lo = mid + 2;
    }
    return lo;
  };
  std::vector<Move>& moves = *out;
  moves.clear();
  moves.reserve(a.size() + b.size());
  int i = n, j = m;
  while (i > 0 && j > 0) {
    if (a[size_t(i - 1)] == b[size_t(j - 1)]) {
      moves.push_back({i - 1, j - 1});
      --i, --j;
    } else if (dist(i, j - 1) < dist(i - 1, j)) {
      moves.push_back({-1, j - 1});
      --j;
    } else {
      moves.push_back({i - 1, -1});
      --i;
    }
  }
  for (; i > 0; --i) moves.push_back({i - 1, -1});
  for (; j > 0; --j) moves.push_back({-1, j - 1});
  std::reverse(moves.begin(), moves.end());
  return true;
}

std::vector<Move> alignIds(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  std::vector<Move> moves;
  if (alignMyers(a, b, kMyersMaxD, &moves)) return moves;
  return alignBits(a, b);
}

std::vector<DiffRow> pairMods(std::vector<DiffRow> rows) {
  auto typeOf = [](const DiffRow& r) { return r.Type == "add" ? kAdd : r.Type == "del" ? kDel : kEq; };
  auto pair = [](DiffRow& del, DiffRow& add) {
    return DiffRow{"mod", del.LNo, std::move(del.LText), add.RNo, std::move(add.RText)};
  };
  return pairRuns(std::move(rows), typeOf, pair);
}

bool DiffLineViews(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
                   const DiffOptions& o, std::vector<RowView>* rows, DiffStat* stat, int64_t* total, std::string* err,
                   size_t keep) {
  rows->clear();
  *stat = {};
  *total = 0;
  if (left.size() > kMaxLines || right.size() > kMaxLines) {
    *err = limitError(left.size(), right.size());
    return false;
  }
  Keyed ka = keyLines(left, o), kb = keyLines(right, o);
  IdTable ids(ka.keys.size() + kb.keys.size());
  std::vector<uint32_t> ia(ka.keys.size()), ib(kb.keys.size());
  for (size_t k = 0; k < ia.size(); ++k) ia[k] = ids.idOf(ka.keys[k], ka.bytes[k]);
  for (size_t k = 0; k < ib.size(); ++k) ib[k] = ids.idOf(kb.keys[k], kb.bytes[k]);

  size_t na = ia.size(), nb = ib.size();
  size_t pre = 0;
  while (pre < na && pre < nb && ia[pre] == ib[pre]) ++pre;
  size_t suf = 0;
  while (suf < na - pre && suf < nb - pre && ia[na - 1 - suf] == ib[nb - 1 - suf]) ++suf;

  std::vector<Move> moves = alignIds(std::span<const uint32_t>(ia).subspan(pre, na - pre - suf),
                                     std::span<const uint32_t>(ib).subspan(pre, nb - pre - suf));

  // Key positions to line positions.
  auto lp = [&](size_t k) { return int32_t(ka.pos[k]); };
  auto rp = [&](size_t k) { return int32_t(kb.pos[k]); };
  std::vector<RowRef> refs;
  refs.reserve(pre + suf + moves.size());
  for (size_t k = 0; k < pre; ++k) refs.push_back({kEq, lp(k), rp(k)});
  for (const Move& mv : moves) {
    if (mv.a >= 0 && mv.b >= 0) refs.push_back({kEq, lp(pre + size_t(mv.a)), rp(pre + size_t(mv.b))});
    else if (mv.a < 0) refs.push_back({kAdd, -1, rp(pre + size_t(mv.b))});
    else refs.push_back({kDel, lp(pre + size_t(mv.a)), -1});
  }
  for (size_t k = 0; k < suf; ++k) refs.push_back({kEq, lp(na - suf + k), rp(nb - suf + k)});
  refs = pairRuns(
      std::move(refs), [](const RowRef& r) { return r.type; },
      [](const RowRef& del, const RowRef& add) {
        return RowRef{kMod, del.l, add.r};
      });

  for (const RowRef& r : refs) {
    switch (r.type) {
      case kAdd: ++stat->Add; break;
      case kDel: ++stat->Del; break;
      case kMod: ++stat->Mod; break;
      default: ++stat->Same; break;
    }
  }
  *total = int64_t(refs.size());
  // Only the rows a caller shows are made.
  size_t n = std::min(keep, refs.size());
  rows->resize(n);
  for (size_t k = 0; k < n; ++k) {
    const RowRef& r = refs[k];
    RowView& row = (*rows)[k];
    row.Type = typeName(r.type);
    if (r.l >= 0) {
      row.LNo = int64_t(r.l) + 1;
      row.LText = left[size_t(r.l)];
    }
    if (r.r >= 0) {
      row.RNo = int64_t(r.r) + 1;
      row.RText = right[size_t(r.r)];
    }
  }
  return true;
}

bool DiffLines(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
               const DiffOptions& o, DiffResult* out, std::string* err, size_t keep) {
  *out = {};
  std::vector<RowView> views;
  if (!DiffLineViews(left, right, o, &views, &out->stat, &out->total, err, keep)) return false;
  out->rows.reserve(views.size());
  for (const RowView& v : views)
    out->rows.push_back({v.Type, v.LNo, std::string(v.LText), v.RNo, std::string(v.RText)});
  return true;
}

bool DiffText(std::string_view left, std::string_view right, const DiffOptions& o, DiffResult* out, std::string* err,
              size_t keep) {
  return DiffLines(SplitLines(left), SplitLines(right), o, out, err, keep);
}

}  // namespace hx::diff
