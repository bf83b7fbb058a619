// The static-file responder over a real server, and its content-type and
// date helpers.
#include <windows.h>
#include <winioctl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "frame/http/file.h"
#include "frame/http/tests/testutil.h"
#include "frame/tests/testdir.h"

namespace {

using namespace hx::http;
using namespace hx::testing;

// Checks the type and date helpers as plain functions, then ServeFile through a live server. The
// fixture writes a ten-byte file with a fixed modification time and starts a server with one
// route, which serves that file or another one of the same directory named in the query. The tests
// send raw header lines and compare status, body and headers; the fixed time lets the date
// conditions be written as constants.
TEST(HttpFile, ContentTypeFromFirstBytes) {
  using namespace std::string_literals;
  // The s suffix keeps a literal with zero bytes inside whole, where a plain one ends at its first
  // zero: the gzip case passes just three bytes. The ftyp literals are split after \x18 because an
  // f right behind it would be read as part of the hex escape. Those two cases differ only in
  // their brands.
  struct Case {
    std::string head;
    const char* type;
  } cases[] = {
      {"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<pre>", "text/plain; charset=utf-8"},  // not a tag that starts HTML
      {"\t<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\n....", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF89a..", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"PK\x03\x04rest", "application/zip"},
      {"\x1F\x8B\x08\x00", "application/x-gzip"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00"
       "isommp42"s,
       "video/mp4"},
      {"\x00\x00\x00\x18"
       "ftypqt  \x00\x00\x00\x00"
       "qt  qt  "s,
       "application/octet-stream"},
      {"纯文本 plain\r\n", "text/plain; charset=utf-8"},
      {"", "text/plain; charset=utf-8"},
      {"text\x01", "application/octet-stream"},
      {std::string(600, 'a') + "\x01", "text/plain; charset=utf-8"},  // only 512 bytes looked at
  };
  for (const auto& c : cases) EXPECT_EQ(DetectContentType(c.head), c.type) << c.head;

  // The last extension decides, in either case of letters: c.tar.gz goes by .gz. In dir.d\file the
  // only dot belongs to the directory, so the search must stop at the backslash.
  struct Ext {
    const char* name;
    const char* type;
  } exts[] = {{"a.HTML", "text/html; charset=utf-8"},
              {"d/b.png", "image/png"},
              {"c.tar.gz", "application/gzip"},
              {"x.json", "application/json"},
              {"noext", ""},
              {"dir.d\\file", ""}};
  for (const auto& e : exts) EXPECT_EQ(TypeByExtension(e.name), e.type) << e.name;
}

TEST(HttpFile, HttpDatesInAllThreeForms) {
  EXPECT_EQ(FormatHTTPTime(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHTTPTime(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // The same second in three spellings. The second has a two-digit year, so 94 must come out as
  // 1994; the third pads the day with a blank and names no zone, yet is read as GMT.
  for (const char* s :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"}) {
    int64_t t = 0;
    EXPECT_TRUE(ParseHTTPTime(s, &t)) << s;
    EXPECT_EQ(t, 784111777) << s;
  }
  int64_t t;
  for (const char* s : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Foo 1994 08:49:37 GMT", "yesterday"})
    EXPECT_FALSE(ParseHTTPTime(s, &t)) << s;
}

// Every test gets a fresh object and so its own directory, file and server. Members go in reverse
// order of declaration: srv_ must stay last, so that the server ends before the path_ and dir_ its
// handler reads through this.
class HttpFileServe : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.str() + "\\data.bin";
    // The temporary stream closes at the end of the statement, so the bytes are written before the
    // time is set; a later write would change that time again.
    std::ofstream(std::filesystem::path(hx::Widen(path_)), std::ios::binary) << "0123456789";
    // A known time, so that the date conditions can be stated.
    HANDLE h = CreateFileW(hx::Widen(path_).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME counts steps of 100 ns from 1601, which is 11644473600 seconds before 1970. HTTP
    // dates hold whole seconds, so with the extra half second the "not modified" case passes only
    // if the fraction is dropped before comparing.
    uint64_t ft = (uint64_t(784111777) + 11644473600ULL) * 10000000ULL + 5000000;  // half a second past
    FILETIME f{DWORD(ft), DWORD(ft >> 32)};
    SetFileTime(h, nullptr, nullptr, &f);
    CloseHandle(h);
    srv_ = std::make_unique<Running>(ServerOptions{}, [this](Server& s) {
      s.Handle("/f", [this](const Request& r, Response& w) {
        std::string p = r.QueryParam("p");
        ServeFile(r, w, p.empty() ? path_ : dir_.str() + "\\" + p);
      });
    });
  }
  // One request on a connection of its own. extra holds whole header lines with their CRLF, as
  // only the closing blank line is added here. Reply has to know about HEAD, whose Content-Length
  // announces bytes that do not follow.
  std::string Ask(const std::string& extra, const std::string& method = "GET", const std::string& target = "/f") {
    Raw c(srv_->port());
    c.Send(method + " " + target + " HTTP/1.1\r\nHost: " + Host(srv_->port()) + "\r\n" + extra + "\r\n");
    return c.Reply(5000, method == "HEAD");
  }
  TempDir dir_;
  std::string path_;
  std::unique_ptr<Running> srv_;
};

TEST_F(HttpFileServe, RangesConditionsAndHead) {
  const std::string lm = "Sun, 06 Nov 1994 08:49:37 GMT";
  // Ranges include both ends: 2-5 gives 2345, and -3 starts at 10 - 3 = 7. The case "over the
  // size" asks for 9 + 9 = 18 bytes of a ten-byte file and gets the whole file instead. In "none
  // match other" the date alone would give 304, but If-None-Match takes its place.
  struct Case {
    const char* name;
    std::string extra;
    int status;
    std::string body;
    std::string header;  // a header line the reply must carry
  } cases[] = {
      {"whole", "", 200, "0123456789", "Last-Modified: " + lm},
      {"sniffed type", "", 200, "0123456789", "Content-Type: text/plain; charset=utf-8"},
      {"ranges offered", "", 200, "0123456789", "Accept-Ranges: bytes"},
      {"one range", "Range: bytes=2-5\r\n", 206, "2345", "Content-Range: bytes 2-5/10"},
      {"suffix", "Range: bytes=-3\r\n", 206, "789", "Content-Range: bytes 7-9/10"},
      {"open end", "Range: bytes=8-\r\n", 206, "89", "Content-Range: bytes 8-9/10"},
      {"end past size", "Range: bytes=8-100\r\n", 206, "89", "Content-Range: bytes 8-9/10"},
      {"beyond", "Range: bytes=10-\r\n", 416, "invalid range: failed to overlap\n", "Content-Range: bytes */10"},
      {"malformed", "Range: bytes=x-1\r\n", 416, "invalid range\n", "Content-Type: text/plain; charset=utf-8"},
      {"not bytes", "Range: lines=1-2\r\n", 416, "invalid range\n", ""},
      {"over the size", "Range: bytes=0-8,1-9\r\n", 200, "0123456789", ""},
      {"not modified", "If-Modified-Since: " + lm + "\r\n", 304, "", "Last-Modified: " + lm},
      {"modified", "If-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\n", 200, "0123456789", ""},
      {"bad date ignored", "If-Modified-Since: soon\r\n", 200, "0123456789", ""},
      {"none match star", "If-None-Match: *\r\n", 304, "", ""},
      {"none match other", "If-None-Match: \"abc\"\r\nIf-Modified-Since: " + lm + "\r\n", 200, "0123456789", ""},
      {"unmodified since", "If-Unmodified-Since: " + lm + "\r\n", 200, "0123456789", ""},
      {"modified since", "If-Unmodified-Since: Sat, 05 Nov 1994 08:49:37 GMT\r\n", 412, "", ""},
      {"if-match", "If-Match: \"abc\"\r\n", 412, "", ""},
      {"if-range date", "Range: bytes=0-0\r\nIf-Range: " + lm + "\r\n", 206, "0", ""},
      {"if-range stale", "Range: bytes=0-0\r\nIf-Range: Sat, 05 Nov 1994 08:49:37 GMT\r\n", 200, "0123456789", ""},
      {"if-range etag", "Range: bytes=0-0\r\nIf-Range: \"abc\"\r\n", 200, "0123456789", ""},
  };
  for (const auto& c : cases) {
    std::string rep = Ask(c.extra);
    EXPECT_EQ(StatusOf(rep), c.status) << c.name << "\n" << rep;
    EXPECT_EQ(BodyOf(rep), c.body) << c.name;
    // Searched for with the CRLF on both sides, so only a complete header line counts.
    if (!c.header.empty()) EXPECT_NE(rep.find("\r\n" + c.header + "\r\n"), std::string::npos) << c.name << "\n" << rep;
  }
  std::string head = Ask("", "HEAD");
  EXPECT_EQ(StatusOf(head), 200);
  EXPECT_NE(head.find("\r\nContent-Length: 10\r\n"), std::string::npos) << head;
  EXPECT_EQ(BodyOf(head), "");
  // For GET the same condition gives 304; for a POST a matching If-None-Match is a failed
  // precondition.
  std::string post = Ask("If-None-Match: *\r\nContent-Length: 0\r\n", "POST");
  EXPECT_EQ(StatusOf(post), 412);

  std::string missing = Ask("", "GET", "/f?p=nothing.txt");
  EXPECT_EQ(StatusOf(missing), 404);
  EXPECT_EQ(BodyOf(missing), "404 page not found\n");
  EXPECT_EQ(missing.find("Last-Modified"), std::string::npos);
}

TEST_F(HttpFileServe, SeveralRangesAreAMultipartBody) {
  std::string rep = Ask("Range: bytes=0-1, 7-\r\n");
  ASSERT_EQ(StatusOf(rep), 206) << rep;
  size_t at = rep.find("Content-Type: multipart/byteranges; boundary=");
  ASSERT_NE(at, std::string::npos) << rep;
  // 45 is the length of the text searched for above, so this takes the 60 characters of the
  // boundary itself.
  std::string b = rep.substr(at + 45, 60);
  std::string want =
      "--" + b + "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01" + "\r\n--" + b +
      "\r\nContent-Range: bytes 7-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n789" + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(BodyOf(rep), want);  // Raw::Reply cut the body at its Content-Length
}

TEST_F(HttpFileServe, TypeFromTheExtensionAndFilesOverFourGibibytes) {
  // The content would be sniffed as text, so image/png can only come from the extension.
  std::ofstream(std::filesystem::path(hx::Widen(dir_.str() + "\\p.png")), std::ios::binary) << "not really a png";
  EXPECT_NE(Ask("", "GET", "/f?p=p.png").find("\r\nContent-Type: image/png\r\n"), std::string::npos);

  // A sparse file of 5 GiB with a marker past the 4 GiB line.
  const int64_t size = 5LL << 30, at = (4LL << 30) + 3;
  std::wstring big = hx::Widen(dir_.str() + "\\big.bin");
  HANDLE h = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
  LARGE_INTEGER li;
  li.QuadPart = at;
  SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
  WriteFile(h, "WXYZ", 4, &n, nullptr);
  // Setting the end of the file at 5 GiB leaves everything but the marker unwritten, and that
  // reads as zeros.
  li.QuadPart = size;
  SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
  SetEndOfFile(h);
  CloseHandle(h);

  // The marker starts at 4294967296 + 3; an offset cut to 32 bits would become 3 and read zeros
  // instead of WXYZ.
  std::string rep =
      Ask("Range: bytes=" + std::to_string(at) + "-" + std::to_string(at + 3) + "\r\n", "GET", "/f?p=big.bin");
  EXPECT_EQ(StatusOf(rep), 206) << rep;
  EXPECT_EQ(BodyOf(rep), "WXYZ");
  EXPECT_NE(rep.find("Content-Range: bytes 4294967299-4294967302/5368709120\r\n"), std::string::npos) << rep;
  rep = Ask("", "HEAD", "/f?p=big.bin");
  EXPECT_NE(rep.find("\r\nContent-Length: 5368709120\r\n"), std::string::npos) << rep;
  rep = Ask("Range: bytes=-2\r\n", "GET", "/f?p=big.bin");
  EXPECT_EQ(BodyOf(rep), std::string(2, '\0'));
}

}  // namespace
