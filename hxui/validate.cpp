#include "hxui/validate.h"

#include "frame/text.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/pointer.h"

namespace hxui {

Form NewForm(HWND hwnd) {
  Form f;
  f.hwnd = hwnd;
  return f;
}

Field* Form::find(const hxui::Edit* e) {
  for (Field& f : fields)
    if (f.Edit == e) return &f;
  return nullptr;
}

void Form::Register(hxui::Edit* e, std::string_view label) {
  if (Field* f = find(e)) {
    f->Label = std::string(label);
    return;
  }
  fields.push_back(Field{e, std::string(label), {}});
}

void Form::Fail(hxui::Edit* e, std::string_view msg) {
  Field* f = find(e);
  if (!f) {
    Register(e, "");
    f = &fields.back();
  }
  f->msg = std::string(msg);
  if (e && !e->Invalid()) e->SetInvalid(true);
  repaint(hwnd);
}

void Form::ClearError(hxui::Edit* e) {
  Field* f = find(e);
  if (!f || f->msg.empty()) return;
  f->msg.clear();
  if (e && e->Invalid()) e->SetInvalid(false);
  repaint(hwnd);
}

void Form::ClearAll() {
  for (Field& f : fields) {
    f.msg.clear();
    if (f.Edit && f.Edit->Invalid()) f.Edit->SetInvalid(false);
  }
  repaint(hwnd);
}

bool Form::HasError() const {
  for (const Field& f : fields)
    if (!f.msg.empty()) return true;
  return false;
}

void Form::FocusFirst() const {
  for (const Field& f : fields)
    if (!f.msg.empty() && f.Edit) {
      f.Edit->Focus();
      return;
    }
}

EditRect editRect(HWND host, const hxui::Edit* box) {
  EditRect r;
  RECT wr;
  if (!box || !box->Box || !GetWindowRect(box->Box, &wr)) return r;
  POINT p{wr.left, wr.top};
  if (host) MapWindowPoints(nullptr, host, &p, 1);
  r = EditRect{p.x, p.y, wr.right - wr.left, wr.bottom - wr.top, true};
  return r;
}

void Form::Draw(HDC dc) const {
  if (!dc) return;
  for (const Field& f : fields) {
    if (f.msg.empty() || !f.Edit || !f.Edit->Box) continue;
    EditRect r = editRect(hwnd, f.Edit);
    if (r.ok) DrawFieldError(dc, r.x, r.y + r.h + Scale(2), r.w, f.msg);
  }
}

bool Form::Submit(Button* btn, std::string_view busyLabel, const std::function<void()>& onOK,
                  const std::vector<Rule>& rules) {
  ClearAll();
  bool failed = false;
  for (const Rule& rule : rules) {
    RuleResult res = rule ? rule() : RuleResult{};
    if (res.ok) continue;
    if (res.at) Fail(res.at, res.msg);
    if (!failed && res.at && find(res.at) && res.at->HwndEdit()) SetFocus(res.at->HwndEdit());
    failed = true;
  }
  if (failed) return false;
  // The busy look lasts exactly as long as the action, however it ends.
  struct BusyGuard {
    Button* b;
    ~BusyGuard() {
      if (b) b->SetLoading(false, "");
    }
  } guard{btn};
  if (btn) btn->SetLoading(true, busyLabel);
  if (onOK) onOK();
  return true;
}

Rule CheckNotEmpty(hxui::Edit* e, std::string_view label) {
  std::string msg = "请填写" + std::string(label);
  return [e, msg] {
    if (e && !hx::TrimSpace(e->Text()).empty()) return RuleResult{};
    return RuleResult{false, e, msg};
  };
}

}  // namespace hxui
