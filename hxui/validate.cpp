/*
 * Keeps one message per edit box and turns it into a red frame, a drawn line and a yes or no to
 * submitting. Submit wipes the old messages, runs the rules and hands failures to Fail, which
 * stores the text, marks the box, calls OnChange if the text differs and then repaint; Draw later
 * places the stored texts by editRect. The stored message is the shared state: HasError, Room,
 * FocusFirst and Draw go by whether it is empty.
 */
#include "hxui/validate.h"

#include <algorithm>

#include "frame/text.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/pointer.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/view.h"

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
  // Compared before the text is overwritten, so failing again with the same words repaints but
  // does not make the window lay out again.
  bool changed = f->msg != msg;
  f->msg = std::string(msg);
  if (e && !e->Invalid()) e->SetInvalid(true);
  if (changed && OnChange) OnChange();
  repaint(hwnd);
}

void Form::ClearError(hxui::Edit* e) {
  Field* f = find(e);
  if (!f || f->msg.empty()) return;
  f->msg.clear();
  if (e && e->Invalid()) e->SetInvalid(false);
  if (OnChange) OnChange();
  repaint(hwnd);
}

void Form::ClearAll() {
  bool changed = false;
  for (Field& f : fields) {
    changed = changed || !f.msg.empty();
    f.msg.clear();
    if (f.Edit && f.Edit->Invalid()) f.Edit->SetInvalid(false);
  }
  if (changed && OnChange) OnChange();
  repaint(hwnd);
}

void Form::SetMessageWidth(hxui::Edit* e, int w) {
  Field* f = find(e);
  if (!f) {
    Register(e, "");
    f = &fields.back();
  }
  f->msgW = w;
}

int MessageRoom() {
  // DrawFieldError grows its rectangle about the band's centre: the part
  // below the band's top is the band and half of what it grew by.
  const int band = FieldErrorHeight(), h = std::max(band, TextLineHeight(FontSmall()) + Scale(2));
  // With a band of 16 and a text line needing 20, h is 20 and the gap is followed by 20 - (20 -
  // 16) / 2 = 18; a band that is tall enough counts whole.
  return Scale(2) + h - (h - band) / 2;
}

int Form::Room(const hxui::Edit* e) const {
  for (const Field& f : fields)
    if (f.Edit == e && !f.msg.empty()) return MessageRoom();
  return 0;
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
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (!host) return EditRect{p.x, p.y, w, h, true};
  MapWindowPoints(nullptr, host, &p, 1);
  // The host paints in logical units over its whole content: an enlarged
  // window's box is divided by the factor, a scrolled one's gets the offset.
  double f = forcedScaleOf(host);
  // At a factor of 1.5 and a scroll offset of 40, a box at client x 150 lands at 150 / 1.5 + 40 =
  // 140; sizes are divided but get no offset.
  auto down = [f](int v) { return f > 1 ? RoundHalfAway(v / f) : v; };
  HostView v;
  bool view = hostViewOf(host, &v) && v.scrolls;
  r = EditRect{down(p.x) + (view ? v.sx : 0), down(p.y) + (view ? v.sy : 0), down(w), down(h), true};
  return r;
}

void Form::Draw(HDC dc) const {
  if (!dc) return;
  for (const Field& f : fields) {
    if (f.msg.empty() || !f.Edit || !f.Edit->Box) continue;
    EditRect r = editRect(hwnd, f.Edit);
    if (r.ok) DrawFieldError(dc, r.x, r.y + r.h + Scale(2), std::max(r.w, f.msgW), f.msg);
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
    // Only the first failure may take the focus, so the caret follows the order of the rules,
    // whereas FocusFirst follows the order of registration. A failure that names no box shows
    // nothing but still blocks the action.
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
  // The box is held by pointer and read when the rule runs, so it must outlive the rule; the
  // message is a copy.
  return [e, msg] {
    if (e && !hx::TrimSpace(e->Text()).empty()) return RuleResult{};
    return RuleResult{false, e, msg};
  };
}

}  // namespace hxui
