#pragma once
// Zip archives on zlib, as a small writer object: members are added one by
// one (stored or deflated) and the archive is finished into a buffer or handed
// piece by piece to a sink. Members carry no modification time (DOS date and
// time zero) and UTF-8 names. No Zip64: an archive stays below 4 GiB.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::zip {

enum class Method : uint16_t { Store = 0, Deflate = 8 };

class Writer {
 public:
  // Receives the archive's bytes in order; returning false stops the writer
  // (every later call fails).
  using Sink = std::function<bool(std::string_view)>;

  // Without a sink the archive collects in memory; Finish() hands it over.
  Writer();
  explicit Writer(Sink sink);

  // One member. Fails on an empty or over-long name, a name given twice, an
  // archive past the 4 GiB format limit, a zlib failure or a refusing sink.
  bool Add(std::string_view name, std::string_view bytes, Method m, std::string* err = nullptr);
  // Writes the central directory. No member can be added afterwards.
  bool Finish(std::string* err = nullptr);
  // The whole archive of a writer without a sink, once finished.
  std::string TakeBuffer() { return std::move(buf_); }

 private:
  struct Member {
    std::string name;
    uint16_t method;
    uint32_t crc, csize, usize, offset;
  };
  bool Put(std::string_view bytes, std::string* err);

  Sink sink_;
  std::string buf_;
  std::vector<Member> members_;
  uint64_t written_ = 0;
  bool done_ = false, failed_ = false;
};

// Reads an archive held in memory: the central directory is checked against
// the buffer before any member is touched, and a member's data is inflated
// only up to the caller's cap, so a hostile archive (sizes that lie, a bomb,
// offsets past the end) costs at most that cap. Stored and deflated members;
// no Zip64, no encryption.
class Reader {
 public:
  struct Entry {
    std::string name;      // as stored (bytes of the archive, not re-encoded)
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t csize = 0, usize = 0;
    uint64_t offset = 0;   // of the local header
    bool IsDir() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
  };
  // False with *err when the bytes are not a zip archive this reader can walk.
  bool Open(std::string_view archive, std::string* err = nullptr);
  const std::vector<Entry>& Entries() const { return entries_; }
  // The member's bytes, at most `cap` of them (the rest is not inflated and
  // *cut says so when given). A member read whole is checked against its CRC.
  bool Read(const Entry& e, uint64_t cap, std::string* out, std::string* err = nullptr, bool* cut = nullptr) const;

 private:
  std::string_view buf_;
  std::vector<Entry> entries_;
};

// raw Deflate (no zlib header) at the default level.
bool Deflate(std::string_view in, std::string* out, std::string* err = nullptr);

}  // namespace hx::zip
