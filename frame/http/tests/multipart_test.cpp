/*
 * Exercises the multipart reader and writer entirely in memory. FromString turns a string into a
 * source that yields small pieces, a Reader pulls from it, and ReadAll drives Next and Read until
 * the parts run out or an error stops them. Next and the error string have to be judged together,
 * since Next returns false both at a proper end and on failure, and only the message tells them
 * apart. Piece and read sizes are varied because a delimiter may be split across pulls at any
 * byte.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/http/multipart.h"

namespace {

using namespace hx::multipart;

// Hands out the input at most `piece` bytes a time, as a socket would.
Pull FromString(std::string data, size_t piece) {
  // The position sits behind a shared pointer so that copies of the returned callable advance one
  // cursor, and so that the non-mutable lambda can still change it.
  auto pos = std::make_shared<size_t>(0);
  return [data = std::move(data), piece, pos](char* b, size_t n, std::string*) {
    // The position never passes data.size(), so the subtraction can't wrap. With 10 bytes and a
    // piece of 7 the calls give 7, 3, then 0, and that 0 is the end of input.
    size_t k = std::min({n, piece, data.size() - *pos});
    std::memcpy(b, data.data() + *pos, k);
    *pos += k;
    return ptrdiff_t(k);
  };
}

struct Got {
  std::string name, fileName, type, data;
};

// Every part with its data, or the error that stopped the reading.
std::vector<Got> ReadAll(Reader& r, std::string* err, size_t readPiece = 5000) {
  std::vector<Got> out;
  Part p;
  // Cleared first, so an empty string afterwards means the closing delimiter was reached.
  err->clear();
  while (r.Next(&p, err)) {
    Got g{p.name, p.fileName, p.contentType, {}};
    std::vector<char> b(readPiece);
    ptrdiff_t n;
    while ((n = r.Read(b.data(), b.size(), err)) > 0) g.data.append(b.data(), size_t(n));
    // A part whose data breaks off is dropped, so the result holds complete parts only.
    if (n < 0) return out;
    out.push_back(std::move(g));
  }
  return out;
}

TEST(Multipart, BoundaryComesFromTheContentType) {
  struct Case {
    const char* type;
    const char* boundary;
    const char* err;
  } cases[] = {
      {"multipart/form-data; boundary=abc123", "abc123", ""},
      {"Multipart/Form-Data; BOUNDARY=\"a b:c\"", "a b:c", ""},
      {"multipart/form-data;boundary=x; charset=utf-8", "x", ""},
      {"multipart/mixed; boundary=x", "", "request Content-Type isn't multipart/form-data"},
      {"application/json", "", "request Content-Type isn't multipart/form-data"},
      {"", "", "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", "", "no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=\"unterminated", "", "request Content-Type isn't multipart/form-data"},
  };
  // Where an error is expected the returned boundary must be empty as well, so both results are
  // compared in every case.
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(BoundaryOf(c.type, &err), c.boundary) << c.type;
    EXPECT_EQ(err, c.err) << c.type;
  }
}

// What the writer frames the reader takes apart, whatever the pieces the
// input arrives in, with data that looks like a delimiter without being one.
TEST(Multipart, WriterOutputReadsBackInAnyPieces) {
  const std::string b = std::string(60, 'f');
  // Three near misses: a delimiter with only 30 of its 60 boundary characters, a full one followed
  // by "x", and a final CR that runs straight into the CRLF of the real delimiter.
  std::string tricky = "line\r\n--" + b.substr(0, 30) + "\r\n--" + b + "x\r\nend\r";
  std::string big(200000, 'z');
  // Each lone CR could be the start of a delimiter, so the reader has to give it back as data, 201
  // times here.
  for (size_t i = 0; i < big.size(); i += 997) big[i] = '\r';
  Writer w(b);
  EXPECT_EQ(w.ContentType(), "multipart/form-data; boundary=" + b);
  // The writer returns only the framing and the caller appends the data. The CRLF that ends one
  // part's data therefore comes with the next FilePart or Close.
  std::string body = w.FieldPart("peerID") + "p-1";
  body += w.FilePart("file", "a\"q\\.txt") + tricky;
  body += w.FilePart("big", "big.bin", "image/png") + big + w.Close();
  // No CRLF precedes the first delimiter: 2 dashes + 60 + CRLF = 64 bytes. The closing one below
  // has 4 + 60 + 4 = 68.
  EXPECT_EQ(body.substr(0, 64), "--" + b + "\r\n");
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"file\"; filename=\"a\\\"q\\\\.txt\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(body.substr(body.size() - 68), "\r\n--" + b + "--\r\n");
  // Input pieces against read sizes: small reads go through the reader's
  // buffer, large ones straight into the caller's, with a delimiter cut at
  // every place or whole pieces of the body at once.
  struct Sizes {
    size_t piece, read;
  } sizes[] = {{1, 3}, {7, 5000}, {64 << 10, 5000}, {7, 1 << 20}, {20 << 10, 16 << 10}, {1 << 20, 1 << 20}};
  for (auto [piece, readPiece] : sizes) {
    Reader r(b, FromString(body, piece));
    std::string err;
    auto parts = ReadAll(r, &err, readPiece);
    EXPECT_EQ(err, "") << piece << "/" << readPiece;
    // Fatal on a mismatch, because the lines below index the vector.
    ASSERT_EQ(parts.size(), 3u) << piece << "/" << readPiece;
    EXPECT_EQ(parts[0].name, "peerID");
    EXPECT_EQ(parts[0].data, "p-1");
    EXPECT_EQ(parts[0].fileName, "");
    EXPECT_EQ(parts[1].fileName, "a\"q\\.txt");
    EXPECT_EQ(parts[1].type, "application/octet-stream");
    EXPECT_EQ(parts[1].data, tricky);
    EXPECT_EQ(parts[2].type, "image/png");
    // Compared as a bool so that a failure doesn't print 200000 bytes.
    EXPECT_EQ(parts[2].data == big, true) << piece << "/" << readPiece;
  }
}

TEST(Multipart, ReaderTakesWhatBrowsersAndToolsSend) {
  // A preamble, padding after a delimiter, a part skipped unread, folded and
  // odd headers, an epilogue.
  std::string body =
      "preamble line\r\n"
      "--XX  \r\n"
      "Content-Disposition: form-data; name=\"skip\"\r\n\r\n"
      "not read\r\n"
      "--XX\r\n"
      "content-disposition: form-data;\r\n name=\"f\"; filename=\"C:\\dev\\a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "hello\r\n"
      "--XX\r\n"
      "Content-Disposition: attachment; name=\"n\"; filename*=UTF-8''%E4%BD%A0.txt\r\n\r\n"
      "\r\n"
      "--XX--\r\n"
      "epilogue";
  Reader r("XX", FromString(body, 3));
  Part p;
  std::string err;
  ASSERT_TRUE(r.Next(&p, &err)) << err;
  EXPECT_EQ(p.name, "skip");
  // Nothing was read from the first part, so Next itself has to pass over "not read" to find the
  // following delimiter.
  ASSERT_TRUE(r.Next(&p, &err)) << err;
  EXPECT_EQ(p.name, "f");
  EXPECT_EQ(p.fileName, "C:\\dev\\a.txt");  // backslashes before ordinary letters stay
  EXPECT_EQ(p.contentType, "text/plain");
  char b[100];
  // The first count is checked before it becomes a size_t, where a negative value would turn into
  // a huge length.
  ptrdiff_t n = r.Read(b, sizeof b, &err);
  ASSERT_GT(n, 0);
  std::string data(b, size_t(n));
  while ((n = r.Read(b, sizeof b, &err)) > 0) data.append(b, size_t(n));
  EXPECT_EQ(data, "hello");
  ASSERT_TRUE(r.Next(&p, &err)) << err;
  EXPECT_EQ(p.name, "");  // not form-data
  EXPECT_EQ(p.fileName, "你.txt");
  // The delimiter's own CRLF follows the blank line directly, so this part is empty and the first
  // Read already gives 0.
  EXPECT_EQ(r.Read(b, sizeof b, &err), 0);
  EXPECT_FALSE(r.Next(&p, &err));
  EXPECT_EQ(err, "");
  EXPECT_FALSE(r.Next(&p, &err));  // and stays at the end
}

TEST(Multipart, MalformedInputGivesClearErrors) {
  struct Case {
    const char* name;
    std::string body;
    const char* err;
  } cases[] = {
      {"empty", "", "multipart: NextPart: EOF"},
      {"no delimiter", "just text\r\n", "multipart: NextPart: EOF"},
      {"cut data", "--XX\r\n\r\nabc", "multipart: unexpected EOF in part data"},
      {"cut headers", "--XX\r\nContent-Type: a\r\n", "multipart: unexpected EOF in part headers"},
      {"bad header", "--XX\r\nno colon here\r\n\r\nabc\r\n--XX--\r\n",
       "multipart: malformed MIME header line: \"no colon here\""},
      {"junk after part", "--XX\r\n\r\nabc\r\n--XX\r\n\r\nd\r\n--XXjunk\r\n", ""},
      {"line after part", "--XX\r\n\r\na\r\n--XX \r\n\r\nb\r\n\r\n--YY\r\n", "multipart: unexpected EOF in part data"},
  };
  // Each body is read with a small and a 1 MB buffer, as the reader takes different paths for them
  // and both must report the same error.
  for (const auto& c : cases)
    for (size_t readPiece : {size_t(5000), size_t(1) << 20}) {
      Reader r("XX", FromString(c.body, 4));
      std::string err;
      ReadAll(r, &err, readPiece);
      // An empty expectation means that some error must appear, whatever its wording.
      if (*c.err) EXPECT_EQ(err, c.err) << c.name << "/" << readPiece;
      else EXPECT_FALSE(err.empty()) << c.name << "/" << readPiece;
    }
  // A failing source reports its own reason.
  Reader r("XX", [](char*, size_t, std::string* e) { return *e = "连接断开", ptrdiff_t(-1); });
  // The source sets its message and then returns -1 through the comma operator. Next has to hand
  // that message on unchanged.
  Part p;
  std::string err;
  EXPECT_FALSE(r.Next(&p, &err));
  EXPECT_EQ(err, "连接断开");
}

}  // namespace
