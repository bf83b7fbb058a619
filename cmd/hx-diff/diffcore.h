#pragma once
// The line diff: texts split into lines, lines keyed, the two key lists
// aligned by their longest common subsequence, neighbouring runs of added and
// deleted lines paired into modified rows, and the rows counted. Pure
// functions on buffers: no window, no state, no logging.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hx::diff {

inline constexpr size_t kMaxLines = 20000;  // a side, counted after splitting

struct DiffOptions {
  bool IgnoreTrailingWS = false;  // keys made without trailing blanks
  bool IgnoreBlankLines = false;  // blank lines take no part and make no row
};

struct DiffRow {
  std::string Type;  // "eq", "add", "del", "mod" (the window adds "info" and "err")
  int64_t LNo = 0;   // 1-based, 0 where the row has no left line
  std::string LText;
  int64_t RNo = 0;
  std::string RText;
};

// A row whose texts point into the caller's texts (valid while they live).
struct RowView {
  const char* Type = "eq";
  int64_t LNo = 0;
  std::string_view LText;
  int64_t RNo = 0;
  std::string_view RText;
};

struct DiffStat {
  int64_t Add = 0, Del = 0, Mod = 0, Same = 0;
};

struct DiffResult {
  std::vector<DiffRow> rows;  // the first `keep` rows
  DiffStat stat;              // over all rows
  int64_t total = 0;          // number of all rows
};

// CR LF counts as LF; a final line break adds no empty line. The views point
// into text.
std::vector<std::string_view> SplitLines(std::string_view text);
// The first max lines when there are more.
std::vector<std::string_view> TruncateLines(std::vector<std::string_view> lines, size_t max);

// 64-bit FNV-1a.
uint64_t fnv1a(std::string_view bytes);
// Keys of the lines that take part and their positions in `lines`.
void lineKeys(const std::vector<std::string_view>& lines, const DiffOptions& o, std::vector<uint64_t>* keys,
              std::vector<size_t>* positions);

// The rows of the two texts, or false with the line-limit message in *err.
// Only the first `keep` rows are made (their texts are copies); the counts
// and the total cover all of them.
[[nodiscard]] bool DiffText(std::string_view left, std::string_view right, const DiffOptions& o, DiffResult* out,
                            std::string* err, size_t keep = SIZE_MAX);
[[nodiscard]] bool DiffLines(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
                             const DiffOptions& o, DiffResult* out, std::string* err, size_t keep = SIZE_MAX);
// The same with the rows' texts left in place: *rows gets the first `keep`
// rows as views into the lines' texts.
[[nodiscard]] bool DiffLineViews(const std::vector<std::string_view>& left, const std::vector<std::string_view>& right,
                                 const DiffOptions& o, std::vector<RowView>* rows, DiffStat* stat, int64_t* total,
                                 std::string* err, size_t keep = SIZE_MAX);

// Each run of "add" rows with the run of "del" rows right behind it (or the
// other way round) becomes paired "mod" rows and the unpaired rest.
std::vector<DiffRow> pairMods(std::vector<DiffRow> rows);

// ---- the alignment, for its tests ----

// One move of the alignment: eq, or a line added on the right (a == -1) or
// deleted on the left (b == -1); a and b index the two id lists.
struct Move {
  int32_t a = -1, b = -1;
};
// The moves that walking the longest-common-subsequence table back from its
// end gives (equal ids go diagonally, otherwise the larger neighbour, and a
// tie goes up to the left line), in forward order. Lines are equal when their
// ids are.
std::vector<Move> alignIds(std::span<const uint32_t> a, std::span<const uint32_t> b);
// The two ways alignIds takes: the bit-parallel table (any input), and the
// search by edit distance, which gives up (false) when more than maxD lines
// are added and deleted.
inline constexpr size_t kMyersMaxD = 2048;
std::vector<Move> alignBits(std::span<const uint32_t> a, std::span<const uint32_t> b);
bool alignMyers(std::span<const uint32_t> a, std::span<const uint32_t> b, size_t maxD, std::vector<Move>* out);

}  // namespace hx::diff
