#include "hxui/keys.h"

#include <algorithm>
#include <string>

#include "hxui/button.h"
#include "hxui/edit.h"

namespace hxui {
namespace {

// The main button is a property of its window, so it goes with the window;
// a window that asked for none holds kNoMain.
constexpr wchar_t kMainProp[] = L"hxui.mainButton";
const HANDLE kNoMain = reinterpret_cast<HANDLE>(intptr_t(1));
// Likewise the button Esc presses, whether Esc closes a window without an
// owner, the control named to take the focus first and the control that had
// the focus when the window went inactive (the window itself may be one).
constexpr wchar_t kCancelProp[] = L"hxui.cancelButton";
constexpr wchar_t kEscProp[] = L"hxui.closesOnEsc";
constexpr wchar_t kInitialProp[] = L"hxui.initialFocus";
constexpr wchar_t kLastFocusProp[] = L"hxui.lastFocus";

std::wstring classOf(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return buf;
}

bool focusable(HWND h) {
  if (!IsWindowVisible(h) || !IsWindowEnabled(h)) return false;
  std::wstring c = classOf(h);
  if (c == L"HXUI_BUTTON") {
    Button* b = ButtonOf(h);
    return b && !b->loading;
  }
  return c == L"HXUI_EDITBOX" || c == L"HXUI_CHECK" || c == L"HXUI_SELECT" || c == L"HXUI_LIST";
}

// The toolkit control a window belongs to: an edit box's inner control
// stands for its frame.
HWND controlOf(HWND h) {
  if (!h) return nullptr;
  if (classOf(h) == L"Edit") {
    HWND p = GetParent(h);
    if (p && EditOf(p)) return p;
  }
  return h;
}

void collect(HWND parent, int depth, std::vector<HWND>& out) {
  if (depth > 6) return;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    if (focusable(c)) out.push_back(c);
    else if (classOf(c) != L"HXUI_EDITBOX") collect(c, depth + 1, out);
  }
}

bool isMultiLineEdit(HWND h) { return classOf(h) == L"Edit" && (GetWindowLongPtrW(h, GWL_STYLE) & ES_MULTILINE); }

bool typable(HWND h) {
  Edit* e = EditOf(h);
  return e && e->HwndEdit() && !(GetWindowLongPtrW(e->HwndEdit(), GWL_STYLE) & ES_READONLY);
}

bool pressButton(HWND h) {
  Button* b = ButtonOf(h);
  if (!b || !IsWindowVisible(h) || !b->isEnabled() || b->loading || !b->onClick) return false;
  auto cb = b->onClick;  // the callback may replace onClick while it runs
  cb();
  return true;
}

}  // namespace

void SetMainButton(HWND root, HWND button) { SetPropW(root, kMainProp, button ? HANDLE(button) : kNoMain); }
void AutoMainButton(HWND root) { RemovePropW(root, kMainProp); }

void SetCancelButton(HWND root, HWND button) {
  if (button) SetPropW(root, kCancelProp, HANDLE(button));
  else RemovePropW(root, kCancelProp);
}

void SetClosesOnEsc(HWND root, bool on) {
  if (on) SetPropW(root, kEscProp, HANDLE(intptr_t(1)));
  else RemovePropW(root, kEscProp);
}

void SetInitialFocus(HWND root, HWND control) { SetPropW(root, kInitialProp, control ? HANDLE(control) : kNoMain); }

HWND InitialFocus(HWND root) {
  HANDLE named = GetPropW(root, kInitialProp);
  if (named == kNoMain) return nullptr;
  if (named && IsWindow(HWND(named))) return focusable(HWND(named)) ? HWND(named) : nullptr;
  std::vector<HWND> order = TabOrder(root);
  return !order.empty() && typable(order.front()) ? order.front() : nullptr;
}

void FocusControl(HWND control) {
  if (!control) return;
  SetFocus(control);  // an edit box's frame shows its inner control and hands the focus on
  if (Edit* e = EditOf(control)) SendMessageW(e->HwndEdit(), EM_SETSEL, 0, -1);
}

void FollowActivation(HWND root, UINT msg, WPARAM wp) {
  HWND focus = GetFocus();
  bool inside = focus && (focus == root || IsChild(root, focus));
  if (msg == WM_SHOWWINDOW) {
    if (!wp) RemovePropW(root, kLastFocusProp);
    return;
  }
  if (msg != WM_ACTIVATE) return;
  if (LOWORD(wp) == WA_INACTIVE) {
    if (inside && IsWindowVisible(root)) SetPropW(root, kLastFocusProp, HANDLE(focus));
    else RemovePropW(root, kLastFocusProp);
    return;
  }
  if (HIWORD(wp) || !IsWindowVisible(root)) return;  // minimised: nothing inside can take the focus
  if (inside && focus != root) return;               // the window or the click already placed it
  HWND last = HWND(GetPropW(root, kLastFocusProp));
  RemovePropW(root, kLastFocusProp);
  if (last == root) return;  // the window itself had it, and gets it back
  if (last && IsWindow(last) && IsChild(root, last) && IsWindowVisible(last) && IsWindowEnabled(last)) {
    SetFocus(last);
    return;
  }
  FocusControl(InitialFocus(root));
}

HWND MainButton(HWND root) {
  HANDLE named = GetPropW(root, kMainProp);
  if (named == kNoMain) return nullptr;
  if (named && IsWindow(HWND(named))) return HWND(named);
  for (HWND h : TabOrder(root)) {
    Button* b = ButtonOf(h);
    if (b && effectiveVariant(b->variant) == BtnPrimary) return h;
  }
  return nullptr;
}

std::vector<HWND> TabOrder(HWND root) {
  std::vector<HWND> hs;
  collect(root, 0, hs);
  struct Item {
    HWND h;
    RECT r;
  };
  std::vector<Item> items;
  for (HWND h : hs) {
    RECT r;
    GetWindowRect(h, &r);
    items.push_back({h, r});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.r.top < b.r.top; });
  // Rows: a control whose top lies above the middle of every control of
  // the row so far joins that row. A tall control (a list beside a form)
  // thus shares the row of the first field beside it, not of all of them.
  std::vector<HWND> out;
  for (size_t i = 0; i < items.size();) {
    size_t j = i + 1;
    LONG mid = (items[i].r.top + items[i].r.bottom) / 2;
    while (j < items.size() && items[j].r.top < mid) {
      mid = std::min(mid, (items[j].r.top + items[j].r.bottom) / 2);
      j++;
    }
    std::stable_sort(items.begin() + long(i), items.begin() + long(j),
                     [](const Item& a, const Item& b) { return a.r.left < b.r.left; });
    for (size_t k = i; k < j; k++) out.push_back(items[k].h);
    i = j;
  }
  return out;
}

void FocusNext(HWND from, bool back) {
  HWND root = GetAncestor(from, GA_ROOT);
  std::vector<HWND> order = TabOrder(root);
  if (order.empty()) return;
  HWND cur = controlOf(from);
  auto it = std::find(order.begin(), order.end(), cur);
  size_t n = order.size(), at;
  if (it == order.end()) at = back ? n - 1 : 0;
  else at = (size_t(it - order.begin()) + (back ? n - 1 : 1)) % n;
  FocusControl(order[at]);
}

bool ClosesOnEsc(HWND root) {
  if (!root) return false;
  return GetWindow(root, GW_OWNER) != nullptr || (GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) ||
         classOf(root) == L"#32770" || GetPropW(root, kEscProp);
}

bool HandleWindowKey(HWND from, UINT msg, WPARAM wp) {
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool edit = classOf(from) == L"Edit";
  HWND root = GetAncestor(from, GA_ROOT);
  if (msg == WM_CHAR) {
    switch (wp) {
      case 0x01:  // Ctrl+A
        if (!edit) return false;
        SendMessageW(from, EM_SETSEL, 0, -1);
        return true;
      case 0x1A:  // Ctrl+Z
        if (!edit) return false;
        SendMessageW(from, EM_UNDO, 0, 0);
        return true;
      case L'\t':
      case 0x1B: return true;  // acted on at the key press; no tab character, no beep
      case L'\r': return !isMultiLineEdit(from);
      default: return false;
    }
  }
  if (msg != WM_KEYDOWN) return false;
  switch (wp) {
    case VK_TAB:
      if (ctrl) return false;
      FocusNext(from, GetKeyState(VK_SHIFT) < 0);
      return true;
    case VK_ESCAPE:
      if (HANDLE cancel = GetPropW(root, kCancelProp); cancel && IsWindow(HWND(cancel)) && pressButton(HWND(cancel)))
        return true;
      if (!ClosesOnEsc(root)) return false;
      PostMessageW(root, WM_CLOSE, 0, 0);
      return true;
    case VK_RETURN: {
      if (isMultiLineEdit(from)) return false;
      if (ButtonOf(from)) return pressButton(from);
      HWND main = MainButton(root);
      return main && pressButton(main);
    }
    case VK_SPACE: return ButtonOf(from) && pressButton(from);
    default: return false;
  }
}

}  // namespace hxui
