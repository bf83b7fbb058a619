#pragma once
// The static-file responder: a file served the way browsers and download
// tools expect of a web server (content type, Last-Modified, conditional
// requests, byte ranges, HEAD), read and sent in pieces so that its size
// does not matter.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/http/http.h"

namespace hx::http {

// The media type for a file name's extension from a table of common types
// (any letter case); "" when the extension is not in it.
std::string TypeByExtension(std::string_view fileName);

// The media type of content judged from its first bytes (at most 512 are
// looked at): HTML, XML, PDF, images, audio and video, fonts, archives,
// "text/plain; charset=utf-8" for text without control bytes, else
// "application/octet-stream".
std::string DetectContentType(std::string_view head);

// "Mon, 02 Jan 2006 15:04:05 GMT" for seconds since 1970 (UTC).
std::string FormatHTTPTime(int64_t unixSeconds);
// The three date forms HTTP allows (IMF-fixdate, RFC 850, asctime).
[[nodiscard]] bool ParseHTTPTime(std::string_view s, int64_t* unixSeconds);

// Answers the request with the file at path (UTF-8):
// - Content-Type from a type the handler set, else the extension, else the
//   first bytes; Last-Modified from the file's time; Accept-Ranges: bytes;
// - If-Match / If-Unmodified-Since (412), If-None-Match / If-Modified-Since
//   (304), If-Range (an ETag the handler set, or the date);
// - a single Range gives 206 with Content-Range, several give a
//   multipart/byteranges body, one beyond the end gives 416 with
//   "Content-Range: bytes */<size>", a malformed one 416 "invalid range";
// - HEAD gets the headers only;
// - a missing file or a folder 404 "404 page not found", one that may not be
//   read 403 "403 Forbidden".
void ServeFile(const Request& r, Response& w, const std::string& path);

}  // namespace hx::http
