#pragma once
// multipart/form-data, read and written piece by piece: an upload of any
// size passes through with one buffer, never whole in memory. The reader
// pulls its input from a function (a streaming request's Request::ReadBody,
// a pipe, a string in tests); the writer hands out the framing text around
// the parts' data, which the caller sends itself.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace hx::multipart {

// Fills buf with up to n bytes: the count, 0 at the end, -1 on failure with
// the reason in *err. Request::ReadBody has this shape.
using Pull = std::function<ptrdiff_t(char* buf, size_t n, std::string* err)>;

// The boundary of a multipart/form-data Content-Type; "" with *err set when
// the type is another one or has no boundary.
[[nodiscard]] std::string BoundaryOf(std::string_view contentType, std::string* err = nullptr);

// A header value's parameters as in `form-data; name="a"; filename="b"`:
// the first word lower-cased, parameter names lower-cased, quoted strings
// unquoted (a backslash escapes only a special character, so a Windows path
// sent unescaped keeps its backslashes), `name*=UTF-8''%..` decoded. False on
// a malformed value.
[[nodiscard]] bool ParseMediaType(std::string_view v, std::string* type, std::map<std::string, std::string>* params);

struct Part {
  std::map<std::string, std::string> headers;  // names lower-cased, the first value of each
  std::string name;                            // the form field name (form-data parts only)
  std::string fileName;                        // the filename parameter as sent, path included; "" when absent
  std::string contentType;                     // the part's Content-Type header, "" when absent
};

class Reader {
 public:
  Reader(std::string boundary, Pull pull);

  // Moves to the next part (skipping what is left of the current one).
  // False at the end of the body (*err empty) or on malformed input or a
  // failed pull (*err says why).
  [[nodiscard]] bool Next(Part* p, std::string* err);

  // The current part's data: bytes, 0 at the part's end, -1 on failure.
  [[nodiscard]] ptrdiff_t Read(char* buf, size_t n, std::string* err);

 private:
  enum class State { Start, InPart, Between, Done, Failed };
  [[nodiscard]] bool Fill(std::string* err);  // more input; false at its end (err empty) or on failure
  [[nodiscard]] bool ReadLine(std::string_view* line, bool* atEnd, std::string* err);
  [[nodiscard]] bool ReadHeaders(Part* p, std::string* err);
  bool Fail(std::string why, std::string* err);
  size_t Avail() const { return end_ - pos_; }
  const char* Data() const { return buf_.data() + pos_; }

  std::string dash_;    // "--" boundary
  std::string nlDash_;  // CRLF "--" boundary
  Pull pull_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  State state_ = State::Start;
  std::string error_;
};

// Puts a backslash before every backslash and double quote, for a name in a
// quoted parameter.
std::string QuoteEscape(std::string_view s);

// The framing of a multipart/form-data body around the caller's part data.
class Writer {
 public:
  explicit Writer(std::string boundary) : boundary_(std::move(boundary)) {}
  std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }
  // The delimiter (after a line break for every part but the first) and the
  // part's headers; the part's data follows.
  std::string FieldPart(std::string_view name);
  std::string FilePart(std::string_view name, std::string_view fileName,
                       std::string_view contentType = "application/octet-stream");
  // The closing delimiter.
  std::string Close() const { return "\r\n--" + boundary_ + "--\r\n"; }

 private:
  std::string Open();
  std::string boundary_;
  bool first_ = true;
};

}  // namespace hx::multipart
