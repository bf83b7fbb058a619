#include "files.h"

#include <windows.h>

#include <algorithm>

#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/text.h"

namespace hx::vault {
namespace {

std::string osErr(const char* op, const std::string& path) {
  return std::string(op) + " " + path + ": " + SysErrText(GetLastError());
}

}  // namespace

InFile::~InFile() {
  if (h_) CloseHandle(h_);
}

bool InFile::Open(const std::string& path, std::string* err) {
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = osErr("open", path);
    return false;
  }
  h_ = h;
  return true;
}

Pull InFile::pull() {
  return [this](char* buf, size_t n, std::string* err) -> ptrdiff_t {
    DWORD got = 0;
    DWORD want = n > (1u << 30) ? (1u << 30) : DWORD(n);
    if (!ReadFile(h_, buf, want, &got, nullptr)) {
      *err = "read: " + SysErrText(GetLastError());
      return -1;
    }
    return ptrdiff_t(got);
  };
}

OutFile::~OutFile() { Discard(); }

bool OutFile::Create(const std::string& path, std::string* err) {
  path_ = path;
  tmp_ = path + ".tmp" + std::to_string(GetCurrentProcessId());
  HANDLE h = CreateFileW(Widen(tmp_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *err = osErr("open", tmp_);
    return false;
  }
  h_ = h;
  closing_ = false;
  werr_.clear();
  written_ = synced_ = 0;
  writer_ = std::thread([this] { writeLoop(); });
  syncer_ = std::thread([this] { syncLoop(); });
  return true;
}

void OutFile::writeLoop() {
  for (;;) {
    std::string piece;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
    }
    std::string e;
    size_t put = 0;
    if (DWORD code = WriteAllInPieces(h_, piece, &put)) e = "write " + tmp_ + ": " + SysErrText(code);
    {
      std::lock_guard<std::mutex> l(mu_);
      queued_ -= piece.size();
      written_ += put;
      if (!e.empty() && werr_.empty()) werr_ = e;
      spare_.push_back(std::move(piece));
    }
    cv_.notify_all();
    syncCv_.notify_one();
  }
}

// Left alone, the system keeps the written data in memory until the final
// flush, which then waits for the whole file at once. Flushing behind the
// writer keeps the disk busy while the data is still being sealed; the
// writer goes on meanwhile, so the two overlap. The flush in Commit is
// still the one that makes the result durable.
void OutFile::syncLoop() {
  constexpr uint64_t kStep = 16u << 20;
  std::unique_lock<std::mutex> l(mu_);
  for (;;) {
    syncCv_.wait(l, [&] { return closing_ || written_ - synced_ >= kStep; });
    if (closing_) return;
    uint64_t upto = written_;
    l.unlock();
    bool ok = FlushFileBuffers(h_);
    std::string e = ok ? "" : "flush " + tmp_ + ": " + SysErrText(GetLastError());
    l.lock();
    synced_ = upto;
    if (!ok && werr_.empty()) werr_ = e;
    if (!ok) cv_.notify_all();
  }
}

Push OutFile::push() {
  return [this](std::string_view piece, std::string* err) {
    // A few pieces ahead of the disk at most: memory stays bounded.
    constexpr size_t kAhead = 12u << 20;
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return queued_ < kAhead || !werr_.empty(); });
    if (!werr_.empty()) {
      *err = werr_;
      return false;
    }
    std::string buf;
    if (!spare_.empty()) {
      buf = std::move(spare_.back());
      spare_.pop_back();
    }
    buf.assign(piece);
    queued_ += buf.size();
    queue_.push_back(std::move(buf));
    l.unlock();
    cv_.notify_all();
    return true;
  };
}

bool OutFile::drain(std::string* err) {
  if (!writer_.joinable()) return true;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!err) queue_.clear();  // discarded: what is still queued need not reach the disk
    closing_ = true;
  }
  cv_.notify_all();
  syncCv_.notify_all();
  writer_.join();
  syncer_.join();
  queue_.clear();
  spare_.clear();
  queued_ = 0;
  if (werr_.empty()) return true;
  if (err) *err = werr_;
  return false;
}

bool OutFile::Commit(std::string* err) {
  bool ok = drain(err);
  if (ok && !FlushFileBuffers(h_)) {
    *err = "flush " + tmp_ + ": " + SysErrText(GetLastError());
    ok = false;
  }
  CloseHandle(h_);
  h_ = nullptr;
  if (ok &&
      !MoveFileExW(Widen(tmp_).c_str(), Widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *err = "rename " + tmp_ + " " + path_ + ": " + SysErrText(GetLastError());
    ok = false;
  }
  if (!ok) DeleteFileW(Widen(tmp_).c_str());
  tmp_.clear();
  return ok;
}

void OutFile::Discard() {
  (void)drain(nullptr);  // the file is thrown away: a failed piece changes nothing
  if (h_) CloseHandle(h_);
  h_ = nullptr;
  if (!tmp_.empty()) DeleteFileW(Widen(tmp_).c_str());
  tmp_.clear();
}

}  // namespace hx::vault
