/*
 * Implements the file and memory sides of Sink and Source.
 */
#include "frame/archive/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hx::archive {

std::string FileSink::failure() const { return std::string("write: ") + std::strerror(errno); }

bool FileSource::seek(uint64_t at) { return _fseeki64(f_, int64_t(at), SEEK_SET) == 0; }

// Leaves the file position at the end, so seek before the next read.
int64_t FileSource::size() {
  if (_fseeki64(f_, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f_);
}

size_t MemorySource::read(void* p, size_t n) {
  // seek takes any offset, so this check also keeps the subtraction below from wrapping.
  if (pos_ >= b_.size()) return 0;
  size_t k = size_t(std::min<uint64_t>(n, b_.size() - pos_));
  std::memcpy(p, b_.data() + pos_, k);
  pos_ += k;
  return k;
}

bool readAt(Source& s, uint64_t at, void* p, size_t n) { return s.seek(at) && s.read(p, n) == n; }

}  // namespace hx::archive
