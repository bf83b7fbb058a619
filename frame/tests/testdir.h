/*
 * Gives a test its own folder on disk, with helpers that take UTF-8 names relative to it and widen
 * them for Windows. The folder lives exactly as long as the object, so files opened in it should
 * be closed before the object goes.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/text.h"

namespace hx::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    path_ = std::filesystem::path(tmp) /
            (L"hxbox-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n++));
    // Process ids get reused, so a folder left by an earlier run may bear this name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string str() const { return hx::Narrow(path_.wstring()); }
  std::string file(const std::string& name) const { return hx::Narrow((path_ / hx::Widen(name)).wstring()); }
  void write(const std::string& name, const std::string& data) const {
    std::ofstream f(path_ / hx::Widen(name), std::ios::binary);
    f << data;
  }
  // A file that can't be opened reads as an empty string; use exists to tell the two apart.
  std::string read(const std::string& name) const {
    std::ifstream f(path_ / hx::Widen(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path_ / hx::Widen(name)); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace hx::testing
