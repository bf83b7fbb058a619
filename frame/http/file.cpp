// The static-file responder. It behaves like the file server of Go's
// net/http (which the peers of these programs are), down to its texts.
#include "frame/http/file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "frame/text.h"

namespace hx::http {

namespace {

// ---- Content types ----------------------------------------------------------

struct ExtType {
  const char* ext;
  const char* type;
};
// Keys are lower case and carry their dot, because TypeByExtension folds the file's extension
// before it compares; a key with a capital would never match.
constexpr ExtType kExtTypes[] = {
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".css", "text/css; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".gif", "image/gif"},
    {".gz", "application/gzip"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".ico", "image/x-icon"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".wav", "audio/wav"},
    {".webm", "video/webm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
    {".zip", "application/zip"},
};

// The blanks DetectContentType skips before it looks for HTML or XML. Vertical tab is not one of
// them: there it counts as a sign of binary data.
bool IsWS(unsigned char b) { return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' '; }

// A tag name that starts HTML, any letter case, ended by a blank or ">".
bool HtmlSig(std::string_view d, std::string_view tag) {
  // One byte beyond the tag is required for the terminator, so data that ends right after "<B"
  // does not count as HTML.
  if (d.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(tag[i]), db = static_cast<unsigned char>(d[i]);
    // Only letters are folded, and only on the data's side: 'h' (0x68) & 0xDF gives 'H' (0x48). A
    // tag must therefore be written in capitals, while '<', '!' and digits have to match exactly.
    if (b >= 'A' && b <= 'Z') db &= 0xDF;
    if (b != db) return false;
  }
  // The terminator keeps "<B" from claiming "<BODY": the byte after it is 'O', so that text is
  // left to its own entry.
  return d[tag.size()] == ' ' || d[tag.size()] == '>';
}

// Compares d with pat after masking each data byte. A zero mask byte with a zero pattern byte lets
// anything pass, as for the four size bytes after "RIFF" in the WebP entry. The loop indexes mask
// by pat's length, so mask must be at least as long.
bool MaskedSig(std::string_view d, std::string_view mask, std::string_view pat) {
  if (d.size() < pat.size()) return false;
  for (size_t i = 0; i < pat.size(); ++i)
    if ((static_cast<unsigned char>(d[i]) & static_cast<unsigned char>(mask[i])) != static_cast<unsigned char>(pat[i]))
      return false;
  return true;
}

// Reads the leading "ftyp" box: a big-endian length, the word "ftyp", then four-byte brands. One
// brand beginning with "mp4" is enough.
bool Mp4Sig(std::string_view d) {
  if (d.size() < 12) return false;
  auto u = [&](size_t i) { return uint32_t(static_cast<unsigned char>(d[i])); };
  uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  // The whole box must lie within the data at hand, which the caller caps at 512 bytes. With a
  // length that is also a multiple of 4, the reads in the loop stay inside d; a length of 0 passes
  // here but leaves the loop nothing to do.
  if (d.size() < box || box % 4 != 0 || d.substr(4, 4) != "ftyp") return false;
  // A box of 24 bytes has its brands looked at on offsets 8, 16 and 20.
  for (size_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the major brand's version
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// ---- HTTP dates ---------------------------------------------------------------

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// MonthIndex counts these from 1 and FormatHTTPTime subtracts 1 again, so the order is part of the
// code.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to a Gregorian date, counted in eras of 400 years (146097 days). For
// 1994-11-06: era 4, year 394 of the era, day 250 of that year, day 144155 of the era; 584388 +
// 144155 - 719468 = 9075.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years begin in March here, so January and February belong to the year before and a leap day
  // comes last, where it shifts no other month.
  y -= m <= 2;
  // Division truncates toward zero; taking 399 off a negative year first makes it round down,
  // which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // March becomes month 0 and February month 11. (153 * month + 2) / 5 is the number of days
  // before that month: 0, 31, 61, 92 and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01, where era 0 begins, to 1970-01-01.
  return era * 146097 + int64_t(doe) - 719468;
}

// The inverse of DaysFromCivil: day 9075 gives day 144155 of era 4, year 394, day 250 of the
// March-based year, and so 1994-11-06.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term matters only on the final day of
  // an era: without it day 146096 would give year 400 instead of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

// The match is exact in letter case. 0 stands for an unknown name, and ParseHTTPTime refuses the
// date on it.
int MonthIndex(std::string_view s) {
  for (int i = 0; i < 12; ++i)
    if (s == kMonths[i]) return i + 1;
  return 0;
}

// Exactly n digits, with no sign or blank. The callers ask for four at most, so the int cannot
// overflow; after a failure *v may hold a partial number.
bool Digits(std::string_view s, size_t n, int* v) {
  if (s.size() != n) return false;
  *v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    *v = *v * 10 + (c - '0');
  }
  return true;
}

// Takes "HH:MM:SS". The length is tested first because the indexing after it relies on it. Second
// 60 is let through for leap seconds, and Assemble carries it into the next minute.
bool Clock(std::string_view s, int* h, int* mi, int* se) {
  return s.size() == 8 && s[2] == ':' && s[5] == ':' && Digits(s.substr(0, 2), 2, h) && Digits(s.substr(3, 2), 2, mi) &&
         Digits(s.substr(6, 2), 2, se) && *h < 24 && *mi < 60 && *se < 61;
}

// Joins the parts into seconds since 1970 in UTC: 1994-11-06 08:49:37 is 9075 * 86400 + 31777 =
// 784111777. *out is written only on success.
bool Assemble(int y, int mo, int d, int h, int mi, int se, int64_t* out) {
  if (mo < 1 || d < 1 || d > 31) return false;
  *out = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + se;
  return true;
}

// ---- Ranges -------------------------------------------------------------------

struct ByteRange {
  int64_t start = 0, length = 0;
  // The last position in the header is inclusive, hence the - 1: 500 bytes from 0 of a file of
  // 1234 read "bytes 0-499/1234".
  std::string ContentRange(int64_t size) const {
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(size);
  }
};

// The result is a view into the caller's text and must not outlive it.
std::string_view TrimHTTP(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// A decimal with an optional sign, as strconv.ParseInt takes it.
bool ParseInt64(std::string_view s, int64_t* v) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Any 18 digits fit an int64_t, so the loop below needs no overflow test; longer numbers are
  // refused, leading zeros included.
  if (s.empty() || s.size() > 18) return false;
  int64_t r = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    r = r * 10 + (c - '0');
  }
  *v = neg ? -r : r;
  return true;
}

// Ok with an empty list means that no range applies and the file goes out whole.
enum class RangeResult { Ok, Invalid, NoOverlap };

// Turns a Range header into spans clipped to the file. For a size of 1000, "bytes=0-99,-50" gives
// 100 bytes from 0 and 50 bytes from 950. Empty items between commas are skipped, while one
// malformed item makes the whole header Invalid.
RangeResult ParseRanges(std::string_view s, int64_t size, std::vector<ByteRange>* out) {
  out->clear();
  if (s.empty()) return RangeResult::Ok;
  constexpr std::string_view kBytes = "bytes=";
  if (s.substr(0, kBytes.size()) != kBytes) return RangeResult::Invalid;
  s.remove_prefix(kBytes.size());
  bool noOverlap = false;
  for (;;) {
    size_t comma = s.find(',');
    std::string_view ra = TrimHTTP(s.substr(0, comma));
    if (!ra.empty()) {
      size_t dash = ra.find('-');
      if (dash == std::string_view::npos) return RangeResult::Invalid;
      std::string_view start = TrimHTTP(ra.substr(0, dash)), end = TrimHTTP(ra.substr(dash + 1));
      ByteRange r;
      int64_t i = 0;
      if (start.empty()) {
        // "-N": the last N bytes.
        if (end.empty() || end[0] == '-' || !ParseInt64(end, &i) || i < 0) return RangeResult::Invalid;
        // Asking for more trailing bytes than there are gives the whole file: "-500" of 200 bytes
        // starts at 0.
        if (i > size) i = size;
        r.start = size - i;
        r.length = size - r.start;
        out->push_back(r);
      } else {
        if (!ParseInt64(start, &i) || i < 0) return RangeResult::Invalid;
        // A range that starts at or past the end is dropped and only remembered, since others in
        // the list may still be served.
        if (i >= size) {
          noOverlap = true;
        } else {
          r.start = i;
          if (end.empty()) {
            r.length = size - r.start;
          } else {
            if (!ParseInt64(end, &i) || r.start > i) return RangeResult::Invalid;
            // An end past the file is clipped to its last byte: "900-5000" of 1000 bytes becomes
            // 100 bytes from 900.
            if (i >= size) i = size - 1;
            r.length = i - r.start + 1;
          }
          out->push_back(r);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  // One usable range is enough: for 1000 bytes, "bytes=2000-,0-9" still serves the first ten.
  if (noOverlap && out->empty()) return RangeResult::NoOverlap;
  return RangeResult::Ok;
}

// ---- Conditions ---------------------------------------------------------------

enum class Cond { None, True, False };

// One entity tag at the start of s (W/"x" or "x"); "" when there is none.
std::string_view ScanETag(std::string_view s, std::string_view* rest) {
  s = TrimHTTP(s);
  size_t start = s.substr(0, 2) == "W/" ? 2 : 0;
  // The prefix test guarantees start <= s.size(), so the unsigned subtraction cannot wrap. Two
  // characters are the least a tag can have: its quotes.
  if (s.size() - start < 2 || s[start] != '"') return {};
  for (size_t i = start + 1; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      *rest = s.substr(i + 1);
      // The tag keeps its quotes and any W/ prefix, because StrongMatch tells weak tags from
      // strong ones by the first character.
      return s.substr(0, i + 1);
    }
    // A blank, control character or DEL inside the quotes means this is no entity tag; *rest is
    // then left untouched.
    if (!(c == 0x21 || (c >= 0x23 && c <= 0x7E) || c >= 0x80)) return {};
  }
  return {};
}

// Requiring a leading quote rules out weak tags even when both sides are identical, and an empty
// tag as well.
bool StrongMatch(std::string_view a, std::string_view b) { return a == b && !a.empty() && a[0] == '"'; }
// Here the W/ prefix does not count, so W/"x" equals "x".
bool WeakMatch(std::string_view a, std::string_view b) {
  if (a.substr(0, 2) == "W/") a.remove_prefix(2);
  if (b.substr(0, 2) == "W/") b.remove_prefix(2);
  return a == b;
}

// Walks a list of entity tags: True when `match` holds for one, `star` for
// "*", False when none does; None without the header.
template <class Match>
Cond EtagList(std::string_view list, Cond star, Cond hit, Match match) {
  if (list.empty()) return Cond::None;
  std::string_view buf = list;
  for (;;) {
    buf = TrimHTTP(buf);
    if (buf.empty()) break;
    if (buf[0] == ',') {
      buf.remove_prefix(1);
      continue;
    }
    if (buf[0] == '*') return star;
    std::string_view rest;
    std::string_view tag = ScanETag(buf, &rest);
    // A malformed entry ends the walk; the tags before it have been compared already, and none of
    // them matched.
    if (tag.empty()) break;
    if (match(tag)) return hit;
    buf = rest;
  }
  // A miss is the opposite of a hit, which lets one walk serve both headers: If-Match passes True
  // for a hit, If-None-Match passes False.
  return hit == Cond::True ? Cond::False : Cond::True;
}

bool GetOrHead(const Request& r) { return r.method == "GET" || r.method == "HEAD"; }

// The date header compared with the file's time in whole seconds: `later`
// when the file is newer than the date, else the other.
Cond DateCond(const Request& r, const char* header, int64_t mtime, Cond notNewer, Cond newer) {
  std::string v = r.Header(header);
  int64_t t = 0;
  // A missing or unreadable date, or a file time that is not positive, makes the condition count
  // as absent rather than failed.
  if (v.empty() || mtime <= 0 || !ParseHTTPTime(v, &t)) return Cond::None;
  return mtime <= t ? notNewer : newer;
}

// ---- The file -------------------------------------------------------------------

class File {
 public:
  // Also closes the handle when Open fails after CreateFileW succeeded. The class owns the handle,
  // so a copy of a File would close it twice.
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  // 0 on success, else the Win32 error.
  DWORD Open(const std::string& path) {
    Utf16Ptr w(path);
    if (!w.get()) return ERROR_FILE_NOT_FOUND;
    // Sharing everything lets others write, rename or delete the file while it is sent. The size
    // taken below may thus be out of date by the time Copy reads.
    h_ = CreateFileW(w.get(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) return GetLastError();
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(h_, &fi)) return GetLastError();
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_FILE_NOT_FOUND;
    size_ = int64_t(uint64_t(fi.nFileSizeHigh) << 32 | fi.nFileSizeLow);
    uint64_t ft = uint64_t(fi.ftLastWriteTime.dwHighDateTime) << 32 | fi.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts 100 ns steps from 1601: ten million make a second, and 11644473600 seconds
    // lie between 1601 and 1970. Dropping the fraction lets the time equal a Last-Modified date
    // that a client sends back.
    mtime_ = int64_t(ft / 10000000ULL) - 11644473600LL;
    return 0;
  }
  int64_t size() const { return size_; }
  int64_t mtime() const { return mtime_; }
  // Reads at most n bytes at off; -1 on failure.
  int64_t ReadAt(int64_t off, char* buf, size_t n) {
    // Each read sets its own position, so sniffing the type first does not shift where Copy
    // starts.
    LARGE_INTEGER li;
    li.QuadPart = off;
    if (!SetFilePointerEx(h_, li, nullptr, FILE_BEGIN)) return -1;
    DWORD got = 0;
    // The cap keeps the count within a DWORD. A short read is no failure, and 0 means the end of
    // the file.
    if (!ReadFile(h_, buf, DWORD(std::min<size_t>(n, 1u << 30)), &got, nullptr)) return -1;
    return got;
  }
  // Sends length bytes from off; false when the file or the client failed.
  bool Copy(Response& w, int64_t off, int64_t length, std::vector<char>& buf) {
    // Sends pieces no larger than buf, so a file of any size needs only that much memory; buf must
    // not be empty.
    while (length > 0) {
      int64_t n = ReadAt(off, buf.data(), size_t(std::min<int64_t>(length, int64_t(buf.size()))));
      if (n <= 0) return false;  // a file cut short while it is sent
      if (!w.Write(std::string_view(buf.data(), size_t(n)))) return false;
      off += n;
      length -= n;
    }
    return true;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  int64_t size_ = 0;
  int64_t mtime_ = 0;
};

// 30 random bytes as 60 hex digits, within the 70 characters multipart allows a boundary. The file
// is not searched for it; its length makes a clash with the content negligible.
std::string RandomBoundary() {
  std::random_device rd;
  static const char kHex[] = "0123456789abcdef";
  std::string b;
  for (int i = 0; i < 30; ++i) {
    unsigned v = rd() & 0xff;
    b.push_back(kHex[v >> 4]);
    b.push_back(kHex[v & 15]);
  }
  return b;
}

// The error replies drop what described the file.
void ServeError(Response& w, int status, std::string_view msg) {
  // Content-Range is not in this list: ServeFile sets it for a 416 just before it calls here.
  for (const char* h : {"Cache-Control", "Content-Encoding", "Etag", "Last-Modified"}) w.DelHeader(h);
  WriteText(w, status, msg);
}

}  // namespace

std::string TypeByExtension(std::string_view fileName) {
  // Searching for separators along with the dot keeps a dot in a directory name from counting:
  // "a.d/readme" stops at the slash and has no extension, while "x.tar.gz" yields ".gz".
  size_t dot = fileName.find_last_of("./\\");
  if (dot == std::string_view::npos || fileName[dot] != '.') return {};
  std::string ext = ToLowerASCII(fileName.substr(dot));
  for (const auto& e : kExtTypes)
    if (ext == e.ext) return e.type;
  return {};
}

// Guesses a type from the first bytes; the first signature that matches wins. Text signatures may
// follow leading blanks and are tried on t, whereas the binary ones must match from byte 0 and are
// tried on data.
std::string DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  size_t ws = 0;
  while (ws < data.size() && IsWS(static_cast<unsigned char>(data[ws]))) ++ws;
  std::string_view t = data.substr(ws);
  static const char* const kHtml[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (const char* h : kHtml)
    if (HtmlSig(t, h)) return "text/html; charset=utf-8";
  using namespace std::string_view_literals;
  if (MaskedSig(t, "\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv)) return "text/xml; charset=utf-8";
  struct Sig {
    std::string_view mask, pat;
    const char* type;
  };
  // The sv suffix matters here: it keeps the full length of a literal with NUL bytes in it, where
  // a plain C string would end at the first.
  static const Sig kSigs[] = {
      {"\xFF\xFF\xFF\xFF\xFF"sv, "%PDF-"sv, "application/pdf"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "%!PS-Adobe-"sv, "application/postscript"},
      {"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"},
      {"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"},
      {"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"},
      {"\xFF\xFF\xFF\xFF"sv, "\x00\x00\x01\x00"sv, "image/x-icon"},
      {"\xFF\xFF\xFF\xFF"sv, "\x00\x00\x02\x00"sv, "image/x-icon"},
      {"\xFF\xFF"sv, "BM"sv, "image/bmp"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF"sv, "GIF87a"sv, "image/gif"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF"sv, "GIF89a"sv, "image/gif"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
      {"\xFF\xFF\xFF"sv, "\xFF\xD8\xFF"sv, "image/jpeg"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "FORM\x00\x00\x00\x00AIFF"sv, "audio/aiff"},
      {"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"},
      {"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
       "RIFF\x00\x00\x00\x00"
       "AVI "sv,
       "video/avi"},
      {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"},
  };
  for (const Sig& s : kSigs)
    if (MaskedSig(data, s.mask, s.pat)) return s.type;
  if (Mp4Sig(data)) return "video/mp4";
  // Tried only after Mp4Sig has failed. The longest entry passes its length of 36 explicitly
  // because its literals begin with NULs.
  static const Sig kLater[] = {
      {"\xFF\xFF\xFF\xFF"sv, "\x1A\x45\xDF\xA3"sv, "video/webm"},
      {std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\xFF\xFF", 36),
       std::string_view("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0LP", 36),
       "application/vnd.ms-fontobject"},
      {"\xFF\xFF\xFF\xFF"sv, "\x00\x01\x00\x00"sv, "font/ttf"},
      {"\xFF\xFF\xFF\xFF"sv, "OTTO"sv, "font/otf"},
      {"\xFF\xFF\xFF\xFF"sv, "ttcf"sv, "font/collection"},
      {"\xFF\xFF\xFF\xFF"sv, "wOFF"sv, "font/woff"},
      {"\xFF\xFF\xFF\xFF"sv, "wOF2"sv, "font/woff2"},
      {"\xFF\xFF\xFF"sv, "\x1F\x8B\x08"sv, "application/x-gzip"},
      {"\xFF\xFF\xFF\xFF"sv, "PK\x03\x04"sv, "application/zip"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
      {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
      {"\xFF\xFF\xFF\xFF"sv, "\x00\x61\x73\x6D"sv, "application/wasm"},
  };
  for (const Sig& s : kLater)
    if (MaskedSig(data, s.mask, s.pat)) return s.type;
  // Without a signature, a control byte that text does not use decides for binary. Tab, line feed,
  // form feed, carriage return and escape (0x1B) are left out of the test, and bytes from 0x80 up
  // pass as text. Empty data ends up as plain text.
  for (unsigned char b : t)
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F))
      return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

std::string FormatHTTPTime(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400, secs = unixSeconds % 86400;
  // Times before 1970 leave a negative remainder; borrowing a day turns -1 into day -1 at
  // 23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  // 11 is 4, Thursday's index, plus 7, which keeps the sum positive when days % 7 goes down to -6.
  // Day 9075 gives (3 + 11) % 7 = 0, a Sunday.
  int wd = int(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  char b[64];
  // The names come from the tables above and not from the C library, so the locale cannot change
  // them.
  std::snprintf(b, sizeof b, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kDays[wd], d, kMonths[m - 1],
                static_cast<long long>(y), int(secs / 3600), int(secs / 60 % 60), int(secs % 60));
  return b;
}

// Tries the three date forms HTTP knows, told apart by length and punctuation. The weekday must be
// a real name but is not checked against the date. *out changes only on success.
bool ParseHTTPTime(std::string_view s, int64_t* out) {
  int d = 0, y = 0, h = 0, mi = 0, se = 0, mo = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() == 29 && s[3] == ',' && s[4] == ' ' && s.substr(25) == " GMT") {
    bool dayOk = false;
    for (const char* n : kDays) dayOk = dayOk || s.substr(0, 3) == n;
    mo = MonthIndex(s.substr(8, 3));
    return dayOk && s[7] == ' ' && s[11] == ' ' && s[16] == ' ' && Digits(s.substr(5, 2), 2, &d) && mo &&
           Digits(s.substr(12, 4), 4, &y) && Clock(s.substr(17, 8), &h, &mi, &se) && Assemble(y, mo, d, h, mi, se, out);
  }
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  size_t comma = s.find(", ");
  // A comma settles the form: a failure in this branch is final, and asctime, which has no comma,
  // loses nothing by it.
  if (comma != std::string_view::npos) {
    bool dayOk = false;
    for (const char* n : kLongDays) dayOk = dayOk || s.substr(0, comma) == n;
    std::string_view r = s.substr(comma + 2);
    if (!dayOk || r.size() != 22 || r[2] != '-' || r[6] != '-' || r[9] != ' ' || r.substr(18) != " GMT") return false;
    mo = MonthIndex(r.substr(3, 3));
    if (!Digits(r.substr(0, 2), 2, &d) || !mo || !Digits(r.substr(7, 2), 2, &y) ||
        !Clock(r.substr(10, 8), &h, &mi, &se))
      return false;
    // Two-digit years pivot at 69: 94 is 1994, 69 is 1969 and 68 is 2068.
    y += y < 69 ? 2000 : 1900;
    return Assemble(y, mo, d, h, mi, se, out);
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  if (s.size() == 24 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[19] == ' ') {
    bool dayOk = false;
    for (const char* n : kDays) dayOk = dayOk || s.substr(0, 3) == n;
    mo = MonthIndex(s.substr(4, 3));
    std::string_view dd = s.substr(8, 2);
    // A day below 10 is padded with a blank; once that is gone, Digits is asked for as many digits
    // as remain.
    if (dd[0] == ' ') dd.remove_prefix(1);
    return dayOk && mo && Digits(dd, dd.size(), &d) && Clock(s.substr(11, 8), &h, &mi, &se) &&
           Digits(s.substr(20, 4), 4, &y) && Assemble(y, mo, d, h, mi, se, out);
  }
  return false;
}

namespace {

// The preconditions, in the order HTTP gives them. True when they answered
// the request (412 or 304) and nothing more is sent.
bool AnsweredByPreconditions(const Request& r, Response& w, const std::string& etag, int64_t mtime) {
  Cond c =
      EtagList(r.Header("if-match"), Cond::True, Cond::True, [&](std::string_view t) { return StrongMatch(t, etag); });
  // The date counts only when there was no If-Match; an entity tag, being more exact, takes
  // precedence.
  if (c == Cond::None) c = DateCond(r, "if-unmodified-since", mtime, Cond::True, Cond::False);
  if (c == Cond::False) {
    w.Status(412);
    return true;
  }
  // False here means the client already has this version, both for a matching tag and for "*".
  c = EtagList(r.Header("if-none-match"), Cond::False, Cond::False,
               [&](std::string_view t) { return WeakMatch(t, etag); });
  // If-Modified-Since is likewise read only without If-None-Match, and only for GET and HEAD.
  if (c == Cond::None && GetOrHead(r)) c = DateCond(r, "if-modified-since", mtime, Cond::False, Cond::True);
  if (c != Cond::False) return false;
  // 304 makes sense only for a method that fetches; with any other the matching tag is a failed
  // precondition.
  if (!GetOrHead(r)) {
    w.Status(412);
    return true;
  }
  // A 304 has no body, so the headers describing one go. With an entity tag present, Last-Modified
  // is not needed to identify the version either.
  for (const char* h : {"Content-Type", "Content-Length", "Content-Encoding"}) w.DelHeader(h);
  if (!etag.empty()) w.DelHeader("Last-Modified");
  w.Status(304);
  return true;
}

// The Range header, or "" when If-Range names another version.
std::string RangeAsked(const Request& r, const std::string& etag, int64_t mtime) {
  std::string range = r.Header("range");
  std::string ifRange = r.Header("if-range");
  if (!range.empty() && !ifRange.empty() && GetOrHead(r)) {
    std::string_view rest;
    std::string_view tag = ScanETag(ifRange, &rest);
    int64_t t = 0;
    // Pieces of two versions must not be joined, so the tag has to match strongly, or the date has
    // to equal the file's time exactly; merely being newer is not enough. A date never scans as a
    // tag, since it does not begin with a quote.
    bool keep = !tag.empty() ? StrongMatch(tag, etag) : (mtime > 0 && ParseHTTPTime(ifRange, &t) && t == mtime);
    if (!keep) range.clear();
  }
  return range;
}

// The handler's Content-Type, else the extension's, else one sniffed from
// the first 512 bytes (read into buf); set on the answer.
std::string ContentTypeFor(Response& w, const std::string& path, File& f, int64_t size, std::vector<char>& buf) {
  if (w.HasHeader("Content-Type")) return w.GetHeader("Content-Type");
  std::string ctype = TypeByExtension(path);
  if (ctype.empty()) {
    size_t got = 0;
    // A read may bring less than asked for, hence the loop. buf must hold at least 512 bytes.
    while (got < 512 && int64_t(got) < size) {
      int64_t n = f.ReadAt(int64_t(got), buf.data() + got, 512 - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    ctype = DetectContentType(std::string_view(buf.data(), got));
  }
  w.Header("Content-Type", ctype);
  return ctype;
}

// Several ranges as multipart/byteranges, its length worked out beforehand.
void ServeMultipart(Response& w, File& f, const std::vector<ByteRange>& ranges, int64_t size, const std::string& ctype,
                    bool head, std::vector<char>& buf) {
  // The part headers are built in full before anything is sent, because their sizes belong to the
  // length given to StartStream.
  std::string boundary = RandomBoundary();
  std::vector<std::string> heads;
  int64_t length = 0;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // The line break before a boundary belongs to the delimiter, so every part but the first
    // starts with one.
    heads.push_back(std::string(i ? "\r\n" : "") + "--" + boundary +
                    "\r\nContent-Range: " + ranges[i].ContentRange(size) + "\r\nContent-Type: " + ctype + "\r\n\r\n");
    length += int64_t(heads.back().size()) + ranges[i].length;
  }
  std::string close = "\r\n--" + boundary + "--\r\n";
  length += int64_t(close.size());
  w.Status(206);
  w.Header("Content-Type", "multipart/byteranges; boundary=" + boundary);
  if (!w.StartStream(length) || head) return;
  for (size_t i = 0; i < ranges.size(); ++i) {
    // The status and length are already given by now, so a failure can no longer become an error
    // reply; the answer is broken off instead.
    if (!w.Write(heads[i]) || !f.Copy(w, ranges[i].start, ranges[i].length, buf)) return w.Abort();
  }
  if (!w.Write(close)) w.Abort();
}

}  // namespace

// Answers with the file at path: opening errors first, then the preconditions, then the ranges,
// and the body last. An Etag or Content-Type the handler wants used must be set on w before the
// call.
void ServeFile(const Request& r, Response& w, const std::string& path) {
  File f;
  if (DWORD e = f.Open(path)) {
    if (e == ERROR_ACCESS_DENIED) return ServeError(w, 403, "403 Forbidden");
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME)
      return ServeError(w, 404, "404 page not found");
    return ServeError(w, 500, "500 Internal Server Error");
  }
  const int64_t size = f.size(), mtime = f.mtime();
  // Set ahead of the preconditions so that a 304 without an entity tag still carries the date.
  if (mtime > 0) w.Header("Last-Modified", FormatHTTPTime(mtime));
  const std::string etag = w.GetHeader("Etag");
  if (AnsweredByPreconditions(r, w, etag, mtime)) return;
  const std::string range = RangeAsked(r, etag, mtime);

  std::vector<char> buf(256 << 10);
  const std::string ctype = ContentTypeFor(w, path, f, size, buf);

  std::vector<ByteRange> ranges;
  switch (ParseRanges(range, size, &ranges)) {
    case RangeResult::Ok: break;
    case RangeResult::NoOverlap:
      // The list is empty in this case, so the code falls through to the 200 at the end with a
      // length of 0.
      if (size == 0) break;  // an empty file is served whole rather than refused
      w.Header("Content-Range", "bytes */" + std::to_string(size));
      return ServeError(w, 416, "invalid range: failed to overlap");
    case RangeResult::Invalid: return ServeError(w, 416, "invalid range");
  }
  // Overlapping ranges could ask for the same bytes many times: "bytes=0-,0-" of 1000 bytes adds
  // up to 2000 and gets the plain 200 answer, so the ranges never send more file data than the
  // file holds.
  int64_t total = 0;
  for (const auto& ra : ranges) total += ra.length;
  if (total > size) ranges.clear();  // more than the whole file: ignored

  w.Header("Accept-Ranges", "bytes");
  const bool head = r.method == "HEAD";
  if (ranges.size() > 1) return ServeMultipart(w, f, ranges, size, ctype, head, buf);
  if (ranges.size() == 1) {
    w.Status(206);
    w.Header("Content-Range", ranges[0].ContentRange(size));
    // HEAD gets the same status and headers as GET, the length included, and stops before the
    // body.
    if (!w.StartStream(ranges[0].length) || head) return;
    if (!f.Copy(w, ranges[0].start, ranges[0].length, buf)) w.Abort();
    return;
  }
  w.Status(200);
  if (!w.StartStream(size) || head) return;
  if (!f.Copy(w, 0, size, buf)) w.Abort();
}

}  // namespace hx::http
