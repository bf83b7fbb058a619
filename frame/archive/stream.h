#pragma once
// Where the archive formats write to and read from: a file of the C runtime
// or a buffer in memory, behind one small interface each, so a format is
// written once for both. Calls move whole buffers (tens of kilobytes), so
// the indirection costs nothing next to the compression.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace hx::archive {

// The size of the fixed buffers bytes stream through.
inline constexpr size_t kBuf = 64 * 1024;
inline constexpr uint64_t kMax32 = 0xFFFFFFFFu;

class Sink {
 public:
  virtual ~Sink() = default;
  [[nodiscard]] virtual bool write(const char* p, size_t n) = 0;
  // The refused write's message ("write: ...").
  virtual std::string failure() const = 0;
};

class FileSink final : public Sink {
 public:
  explicit FileSink(FILE* f) : f_(f) {}
  bool write(const char* p, size_t n) override { return fwrite(p, 1, n, f_) == n; }
  std::string failure() const override;
  FILE* file() const { return f_; }

 private:
  FILE* f_;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string* out) : out_(out) {}
  bool write(const char* p, size_t n) override {
    out_->append(p, n);
    return true;
  }
  std::string failure() const override { return "write: out of memory"; }

 private:
  std::string* out_;
};

// Bytes read in order, with a seek for the formats that jump (zip).
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes; fewer only at the end or on a failure.
  virtual size_t read(void* p, size_t n) = 0;
  [[nodiscard]] virtual bool seek(uint64_t at) = 0;
  // The whole size, or -1.
  virtual int64_t size() = 0;
};

class FileSource final : public Source {
 public:
  explicit FileSource(FILE* f) : f_(f) {}
  size_t read(void* p, size_t n) override { return fread(p, 1, n, f_); }
  bool seek(uint64_t at) override;
  int64_t size() override;

 private:
  FILE* f_;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view b) : b_(b) {}
  size_t read(void* p, size_t n) override;
  bool seek(uint64_t at) override {
    pos_ = at;
    return true;
  }
  int64_t size() override { return int64_t(b_.size()); }

 private:
  std::string_view b_;
  uint64_t pos_ = 0;
};

// Reads n bytes at an offset; false unless all of them came.
[[nodiscard]] bool readAt(Source& s, uint64_t at, void* p, size_t n);

// Little-endian fields.
inline void le16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
inline void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}
inline void le64(std::string& s, uint64_t v) {
  le32(s, uint32_t(v));
  le32(s, uint32_t(v >> 32));
}
inline uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const unsigned char* p) { return uint32_t(rd16(p)) | (uint32_t(rd16(p + 2)) << 16); }
inline uint64_t rd64(const unsigned char* p) { return uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32); }

}  // namespace hx::archive
