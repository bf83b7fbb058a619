#pragma once
// Decoding of the chunked transfer coding, shared by the server's streaming
// routes and the streaming client. It works on what has already arrived and
// says how much chunk data may be read straight into the caller's buffer, so
// that a large chunk costs a few large reads instead of one read per buffer
// of the connection. Internal to http.cpp and client.cpp.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hx::http::detail {

class ChunkDecoder {
 public:
  enum class Step { Data, More, Done, Error };

  // Takes what it can from `in` (advancing it): chunk data into out (at
  // most n bytes, the count in *got) and the framing around it. Data: *got
  // bytes came out; More: `in` is used up and more input is needed (or, when
  // DirectLeft() > 0, may be read straight into the caller's buffer); Done:
  // the body and its trailer have ended; Error: malformed (*err says how).
  [[nodiscard]] Step Feed(std::string_view& in, char* out, size_t n, size_t* got, std::string* err) {
    *got = 0;
    for (;;) {
      switch (state_) {
        case State::Size: {
          size_t eol = in.find("\r\n");
          if (eol == std::string_view::npos) {
            if (in.size() > kLineLimit) return Fail("chunk size line too long", err);
            return Step::More;
          }
          std::string_view line = in.substr(0, eol);
          uint64_t size = 0;
          size_t i = 0;
          for (; i < line.size(); ++i) {
            int h = Hex(line[i]);
            if (h < 0) break;
            if (size >> 60) return Fail("chunk size too large", err);
            size = size * 16 + uint64_t(h);
          }
          // Extensions after the size are allowed and ignored.
          if (i == 0 || (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t'))
            return Fail("bad chunk size", err);
          in.remove_prefix(eol + 2);
          left_ = size;
          state_ = size == 0 ? State::Trailer : State::Data;
          break;
        }
        case State::Data: {
          if (n == 0) return Step::Data;
          if (in.empty()) return Step::More;
          size_t k = size_t(std::min<uint64_t>(left_, std::min(n, in.size())));
          std::memcpy(out, in.data(), k);
          in.remove_prefix(k);
          Took(k);
          *got = k;
          return Step::Data;
        }
        case State::DataEnd:
          if (in.size() < 2) return Step::More;
          if (in.substr(0, 2) != "\r\n") return Fail("bad chunk end", err);
          in.remove_prefix(2);
          state_ = State::Size;
          break;
        case State::Trailer: {
          size_t eol = in.find("\r\n");
          if (eol == std::string_view::npos) {
            if (in.size() > kLineLimit) return Fail("trailer line too long", err);
            return Step::More;
          }
          trailer_ += eol + 2;
          if (trailer_ > kTrailerLimit) return Fail("trailer too long", err);
          in.remove_prefix(eol + 2);
          if (eol == 0) state_ = State::Done;
          break;
        }
        case State::Done: return Step::Done;
        case State::Failed: return Step::Error;
      }
    }
  }

  // Chunk data that may be read straight from the connection; 0 elsewhere.
  uint64_t DirectLeft() const { return state_ == State::Data ? left_ : 0; }
  // Counts k bytes read straight into the caller's buffer.
  void Took(size_t k) {
    left_ -= k;
    if (left_ == 0) state_ = State::DataEnd;
  }
  bool Done() const { return state_ == State::Done; }

 private:
  enum class State { Size, Data, DataEnd, Trailer, Done, Failed };
  static constexpr size_t kLineLimit = 4096;
  static constexpr size_t kTrailerLimit = 64 << 10;

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  Step Fail(const char* why, std::string* err) {
    state_ = State::Failed;
    if (err) *err = why;
    return Step::Error;
  }

  State state_ = State::Size;
  uint64_t left_ = 0;
  size_t trailer_ = 0;
};

}  // namespace hx::http::detail
