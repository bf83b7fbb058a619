// The two system dialogs the main window asks (a test puts its own answers
// in through WindowDialogs) and the export they guard.
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export.h"
#include "frame/log.h"
#include "frame/text.h"
#include "mainwin.h"

namespace hx::pass::mainwin {

namespace {

// Splits at the last slash of either kind. "C:\data\v.bin" gives "C:\data"; a path with no slash
// gives "", which askSavePath passes on as a null initial folder.
std::string folderOf(const std::string& path) {
  size_t i = path.find_last_of("\\/");
  return i == std::string::npos ? std::string() : path.substr(0, i);
}

}  // namespace

int systemMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return MessageBoxW(m.hwnd, Widen(text).c_str(), Widen(caption).c_str(), flags);
}

std::string askSavePath(const std::string& defName, const std::string& folder) {
  // The dialog reads the suggested name from this buffer and writes the chosen path back into it,
  // hence the generous size. The name is cut to 32767 units so that a terminating zero remains.
  std::vector<wchar_t> buf(32768, 0);
  std::wstring name = Widen(defName).substr(0, buf.size() - 1);
  std::copy(name.begin(), name.end(), buf.begin());
  // Label and pattern alternate, each ending in a zero; the literal's own terminator adds the
  // second zero that ends the list.
  static const wchar_t filter[] = L"Excel 工作簿 (*.xlsx)\0*.xlsx\0所有文件 (*.*)\0*.*\0";
  std::wstring dir = Widen(folder);
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = m.hwnd;
  o.lpstrFilter = filter;
  o.nFilterIndex = 1;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
  o.lpstrTitle = L"导出密码条目";
  o.lpstrDefExt = L"xlsx";
  o.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
  if (!GetSaveFileNameW(&o)) return "";
  return Narrow(buf.data());
}

// The entries are fetched before either dialog opens, so the file holds the list as it stood then.
// An empty path from savePath counts as a cancel.
void doExport() {
  if (!V().Unlocked()) return setVaultStatus("密码库未解锁");
  std::vector<Entry> all = V().ListEntries("");
  if (all.empty()) return setVaultStatus("没有可导出的条目");
  std::string warn = Format(
      "即将导出全部 %d 条条目（包含明文密码）。\n\n导出文件不加密，任何能读取该文件的人都能看到全部密码。\n"
      "仅建议用于迁移或备份，用后请及时删除。\n\n确定继续吗？",
      all.size());
  if (m.dialogs.messageBox(warn, "导出 Excel", MB_OKCANCEL | MB_ICONWARNING) != IDOK)
    return setVaultStatus("已取消导出");
  std::string path = m.dialogs.savePath(exportFileName(V().clock()), folderOf(V().Path()));
  if (path.empty()) return setVaultStatus("已取消导出");
  if (std::string err = exportXlsx(path, all); !err.empty()) return setVaultStatus("导出失败：" + err);
  logInfo("UI 已导出 %d 条条目到 %s（明文，含密码）", all.size(), path);
  setVaultStatus(Format("已导出 %d 条 → %s（文件含明文密码，请妥善保管，用后删除）", all.size(), path));
}

}  // namespace hx::pass::mainwin
