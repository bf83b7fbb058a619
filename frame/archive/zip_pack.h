#pragma once
// A zip packed on every core. Each file member is a Deflate stream of its
// own, so workers deflate several members side by side while the calling
// thread writes them out in member order, through the same ZipWriter and
// with the same zlib settings as one member after another: the archive's
// bytes do not depend on how many workers there were or how their work
// interleaved.
//
// Memory stays bounded however large the files: a worker deflates in
// pieces, and the deflated bytes of members that are not yet being written
// wait in memory only up to a budget, after which their workers pause until
// the writer reaches them (the member being written is never held back by
// the budget, so the pack always moves on). How many members may be taken
// ahead of the one being written is bounded as well.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/error.h"
#include "frame/archive/stream.h"

namespace hx::archive {

struct PackEntry {
  std::string name;  // without the "/" a folder gets
  bool dir = false;
  int64_t mtime = 0;  // Unix seconds
};

// One member's bytes on their way into its worker's deflater.
class MemberFeed {
 public:
  virtual ~MemberFeed() = default;
  // False once the pack is ending (another member failed, or the output
  // did): the fill should stop reading and return.
  [[nodiscard]] virtual bool put(const char* p, size_t n) = 0;
  // The worker's own buffer to read into, kPackPiece bytes.
  virtual char* buffer() = 0;
};
inline constexpr size_t kPackPiece = 256u << 10;

// Reads entry i's bytes into the feed; success or the failure in the caller's
// words. Called on the workers, several at once, once for each file entry.
// Once put has said false, what the fill returns is not used.
using MemberFill = std::function<Error(size_t i, MemberFeed& feed)>;

struct PackLimits {
  unsigned workers = 0;     // 0: one per core, at most eight
  size_t held = 96u << 20;  // deflated bytes waiting for the writer
  size_t ahead = 0;         // members taken beyond the one being written; 0: 32768
};

// Where a pack stopped: at which stage, for which entry, and why.
struct PackFailure {
  enum class Stage { none, header, fill, member, finish };
  Stage stage = Stage::none;
  size_t index = 0;     // the entry (header, fill, member)
  std::string message;  // the fill's own words, else the writer's or zlib's
  explicit operator bool() const { return stage != Stage::none; }
};

// The members in order, then the central directory. Nothing is flushed
// beyond what out does itself.
[[nodiscard]] PackFailure packZip(Sink& out, const std::vector<PackEntry>& entries, const MemberFill& fill,
                                  const PackLimits& limits = {});

// The workers a pack of that many files starts under these limits.
[[nodiscard]] unsigned packWorkers(const PackLimits& limits, size_t files);

}  // namespace hx::archive
