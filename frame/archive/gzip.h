#pragma once
// The compression streams under zip and tar.gz, on zlib: a Deflate writer
// (raw, as zip members hold it, or a gzip stream) and a gzip reader that
// hands out exactly the bytes asked for, across the members of a
// multistream file.
#include <zlib.h>

#include <string>

#include "frame/archive/stream.h"

namespace hx::archive {

class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater();
  // At the default level. gzipName: nullptr for raw Deflate, else a gzip
  // stream whose header holds the name (ISO 8859-1 bytes, "" for none).
  [[nodiscard]] bool init(const std::string* gzipName);
  // Starts a new stream with the same settings, keeping the memory.
  [[nodiscard]] bool reset() { return deflateReset(&z_) == Z_OK; }
  // Feeds bytes; out receives the compressed ones, *wrote counts them.
  // finish ends the stream. False when zlib or the sink fails.
  [[nodiscard]] bool put(const char* p, size_t n, bool finish, Sink& out, uint64_t* wrote);

 private:
  z_stream z_{};
  gz_header hdr_{};
  std::string name_;
  bool live_ = false;
};

// The gzip header's name field holds ISO 8859-1 only: the last element of
// path, or "" when it holds another character.
std::string latin1Name(const std::string& path);

class GzIn {
 public:
  explicit GzIn(Source& s) : s_(s) {}
  GzIn(const GzIn&) = delete;
  GzIn& operator=(const GzIn&) = delete;
  ~GzIn();
  // The gzip header is checked at once.
  [[nodiscard]] bool init(std::string* err);
  // Exactly n bytes, or false with *err.
  [[nodiscard]] bool read(unsigned char* p, size_t n, std::string* err);
  [[nodiscard]] bool skip(uint64_t n, std::string* err);

 private:
  Source& s_;
  z_stream z_{};
  unsigned char in_[kBuf];
  bool live_ = false, done_ = false;
};

}  // namespace hx::archive
