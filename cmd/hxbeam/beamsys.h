#pragma once
// The few system services the upload engine needs, behind plain types so
// that the engine itself stays free of <windows.h>: files and folders with
// UTF-8 paths, the interface address list, the local clock.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/error.h"

namespace hx::beam {

bool pathExists(const std::string& path);
bool isDir(const std::string& path);
// Creates the folder and its missing parents; the failure is "<dir>: <system error>".
Error mkdirAll(const std::string& dir);
bool removeFile(const std::string& path);
std::string envVar(const char* name);
std::string exeFolder();

// A file created exclusively (never over an existing one) for writing.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();
  // False with *err; *taken tells that a file of that name exists.
  [[nodiscard]] bool Create(const std::string& path, std::string* err, bool* taken);
  [[nodiscard]] bool Write(const char* p, size_t n, std::string* err);
  [[nodiscard]] bool Close(std::string* err);

 private:
  void* h_ = nullptr;
};

// Creates the folder (and parents) and a probe file in it, then deletes the
// probe. "" when writable; else the failure, *denied when access was refused.
Error dirWritable(const std::string& dir, bool* denied);

// The IPv4 addresses of the interfaces in the system's order, loopback ones
// left out; *ok false when the list cannot be read.
std::vector<std::string> interfaceIPv4(bool* ok = nullptr);

struct LocalTime {
  int year, month, day, hour, minute, second;
  int offsetSec;  // east of UTC
};
LocalTime localTime(int64_t unixNanos);
int64_t nowNanos();

}  // namespace hx::beam
