#pragma once
// hxvault's control channel: uploads sealed or opened as they stream through
// (nothing held whole, nothing spooled), the strength rating, the capability
// document. No state: the channel never touches the window's box folder.
#include <string>
#include <string_view>

#include "frame/http/http.h"
#include "frame/json.h"
#include "frame/http/multipart.h"

namespace hx::vault {

inline constexpr char kVersion[] = "2.0.0";
inline constexpr char kTitle[] = "禾岫保险箱";
inline constexpr size_t kMaxUploadPassword = 256;
inline constexpr size_t kMaxDownloadName = 180;

// The upload's password field (earlier parts discarded): at most the first
// 256 bytes; *longer tells whether the field held more. False when the
// upload ends first or fails.
bool readPassword(multipart::Reader& mr, std::string* pw, bool* longer);
// The first form field named "file" after the password (others discarded).
bool nextFilePart(multipart::Reader& mr, multipart::Part* p);

// A name from an upload made safe to seal and to offer as a download name.
std::string sanitizeVaultName(std::string_view name);
// The name as an RFC 5987 value: printable ASCII but "\"\\'% as is, every
// other character as the percent-encoded bytes of its UTF-8 form.
std::string rfc5987(std::string_view name);
void safeAttachment(http::Response& w, std::string_view fileName);

json::Value aiSchema(int port);
void registerRoutes(http::Server& s, int port);

// The routes' handlers. Encrypt and decrypt stream their upload and their
// reply (registered as streaming routes).
void apiInfo(const http::Request& r, http::Response& w);
void apiEncrypt(const http::Request& r, http::Response& w);
void apiDecrypt(const http::Request& r, http::Response& w);
void apiStrength(const http::Request& r, http::Response& w);

}  // namespace hx::vault
