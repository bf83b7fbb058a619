#pragma once
// The zip writer. Members come either streamed (begin, data, end: the CRC
// and sizes follow the data in a data descriptor, so a file is read once;
// the member carries its time as the MS-DOS date and time in local time and
// an extended-timestamp field with the Unix seconds) or whole from memory
// (add: CRC and sizes in the local header, no time: DOS date and time zero,
// no extra field). Names are UTF-8, flagged as such when they hold a
// non-ASCII byte; no comments, no file attributes. Zip64 records appear only
// where a size, an offset or the member count passes the classic limits.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frame/archive/gzip.h"
#include "frame/archive/stream.h"

namespace hx::archive {

enum class Method : uint16_t { Store = 0, Deflate = 8 };

class ZipWriter {
 public:
  explicit ZipWriter(Sink& out) : out_(out) {}

  // A streamed member: name without the "/" a folder gets appended; a folder
  // takes no data and needs no end().
  [[nodiscard]] bool begin(const std::string& name, bool dir, int64_t mtime, std::string* err);
  [[nodiscard]] bool data(const char* p, size_t n, std::string* err);
  [[nodiscard]] bool end(std::string* err);
  // The same member deflated elsewhere (packZip's workers, with the same
  // settings): after begin(), its deflated bytes as they come, then the
  // CRC-32 and size of what went in.
  [[nodiscard]] bool raw(const char* p, size_t n, std::string* err);
  [[nodiscard]] bool end(uint32_t crc, uint64_t usize, std::string* err);

  // A whole member. Refuses an empty or over-long name, one given twice and
  // a member past 4 GiB.
  [[nodiscard]] bool add(std::string_view name, std::string_view bytes, Method m, std::string* err = nullptr);

  // The central directory and its end. No member can be added afterwards.
  [[nodiscard]] bool finish(std::string* err = nullptr);

 private:
  struct Rec {
    std::string name;
    bool dir = false, timed = false;
    uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0;
    uint32_t crc = 0, mtime = 0;
    uint64_t csize = 0, usize = 0, offset = 0;
  };
  [[nodiscard]] bool put(std::string_view s, std::string* err);
  [[nodiscard]] bool descriptor(std::string* err);
  [[nodiscard]] bool compressor(std::string* err);
  [[nodiscard]] bool ready(std::string* err);
  Sink& out_;
  uint64_t off_ = 0;
  std::vector<Rec> cd_;
  std::unordered_set<std::string> names_;
  std::unique_ptr<Deflater> def_;
  bool done_ = false;
  bool fresh_ = false;  // begun, its compressor not yet reset for it
};

}  // namespace hx::archive
