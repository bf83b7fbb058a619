// The Windows Runtime OCR engine reached by hand: the few interfaces the
// recognition needs are declared here in their vtable order (MinGW ships no
// header for them), activated through roapi and released as soon as done.
#include <windows.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <thread>

#include "frame/errmsg.h"
#include "frame/text.h"
#include "ocr.h"

namespace hx::ocr {

namespace {

// ---- the runtime's entry points ----

// Bound at their first use from the COM base: a plain import would load it,
// and the window DLLs it needs, into every start of the program, recognising
// or not.
template <typename F>
F bound(const char* name) {
  // The library is never unloaded, so the function pointers the callers keep stay valid. Each
  // signature F has its own copy of this static; loading again only adds a reference.
  static HMODULE base = LoadLibraryW(L"combase.dll");
  return base ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(base, name))) : nullptr;
}

HRESULT rtCreateString(const wchar_t* s, UINT32 n, HSTRING* out) {
  // Looked up once, a missing function included. decltype takes the signature from the header
  // without linking to the function.
  static auto f = bound<decltype(&WindowsCreateString)>("WindowsCreateString");
  *out = nullptr;
  // Where the library or function is missing, the caller sees an ordinary failed result and turns
  // it into a message.
  return f ? f(s, n, out) : E_NOTIMPL;
}

void rtDeleteString(HSTRING h) {
  static auto f = bound<decltype(&WindowsDeleteString)>("WindowsDeleteString");
  // A null handle is how the runtime writes the empty string, so there is nothing to free.
  if (f && h) f(h);
}

// The characters belong to the string and are gone once it is deleted; copy them first.
const wchar_t* rtRawBuffer(HSTRING h, UINT32* n) {
  static auto f = bound<decltype(&WindowsGetStringRawBuffer)>("WindowsGetStringRawBuffer");
  *n = 0;
  return f ? f(h, n) : nullptr;
}

HRESULT rtFactory(HSTRING cls, REFIID iid, void** out) {
  static auto f = bound<decltype(&RoGetActivationFactory)>("RoGetActivationFactory");
  return f ? f(cls, iid, out) : E_NOTIMPL;
}

HRESULT rtActivate(HSTRING cls, IInspectable** out) {
  static auto f = bound<decltype(&RoActivateInstance)>("RoActivateInstance");
  return f ? f(cls, out) : E_NOTIMPL;
}

void rtInitialize() {
  static auto f = bound<decltype(&RoInitialize)>("RoInitialize");
  // The result is ignored: on a thread that already has an apartment the call changes nothing, and
  // the work goes on in that apartment.
  if (f) f(RO_INIT_MULTITHREADED);
}

// ---- hand-declared interfaces ----

struct WinRect {
  // Filled in directly by the runtime, so the order and the float type are part of the binary
  // layout.
  float X, Y, Width, Height;
};

// Calls go by position in the vtable, after the six slots of IInspectable. In these declarations
// the methods nobody calls hold the places of the ones that follow, so none may be removed or
// moved.
struct ILanguage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NativeName(HSTRING* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Script(HSTRING* v) = 0;
};

struct ILanguageFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** v) = 0;
};

// One declaration serves languages, lines and words, as the slots are the same for each element
// type. The views come straight from getters, so no interface id is needed for them.
template <typename T>
struct IVectorView : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetAt(UINT32 i, T** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(UINT32* n) = 0;
  virtual HRESULT STDMETHODCALLTYPE IndexOf(T* v, UINT32* i, boolean* found) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 cap, T** items, UINT32* n) = 0;
};

struct IOcrWord : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_BoundingRect(WinRect* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* v) = 0;
};

struct IOcrLine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Words(IVectorView<IOcrWord>** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* v) = 0;
};

struct IOcrResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine>** v) = 0;
  // Declared as a plain IInspectable because only its slot matters: it keeps get_Text in third
  // place.
  virtual HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Text(HSTRING* v) = 0;
};

// No completion handler is registered; recognize polls the status through IAsyncInfo and then
// calls GetResults.
struct IAsyncOperationOcrResult : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Completed(IUnknown** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResults(IOcrResult** v) = 0;
};

// A second interface on the same operation object, reached by QueryInterface.
struct IAsyncInfo : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Id(UINT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Status(INT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct IOcrEngine : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE RecognizeAsync(IInspectable* bitmap, IAsyncOperationOcrResult** op) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RecognizerLanguage(ILanguage** v) = 0;
};

// Both TryCreate calls can succeed and still hand back a null engine, when no recogniser fits. The
// callers have to test the pointer as well as the result.
struct IOcrEngineStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IVectorView<ILanguage>** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* lang, boolean* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage* lang, IOcrEngine** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** v) = 0;
};

// Only passed from the writer to the bitmap, so no methods are declared.
struct IBufferLike : IInspectable {};

// Only WriteBytes and DetachBuffer are called. WriteBytes follows six methods here and six of
// IInspectable, which makes it the thirteenth slot; leaving out one line above it would call
// another function.
struct IDataWriter : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_UnstoredBufferLength(UINT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicodeEncoding(INT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicodeEncoding(INT32 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ByteOrder(INT32* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ByteOrder(INT32 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteByte(BYTE v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBytes(UINT32 n, BYTE* v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBuffer(IBufferLike* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBufferRange(IBufferLike* b, UINT32 start, UINT32 n) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBoolean(boolean v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteGuid(GUID v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt16(INT16 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt32(INT32 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt64(INT64 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt16(UINT16 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt32(UINT32 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteUInt64(UINT64 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteSingle(FLOAT v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDouble(DOUBLE v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDateTime(INT64 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteTimeSpan(INT64 v) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteString(HSTRING v, UINT32* n) = 0;
  virtual HRESULT STDMETHODCALLTYPE MeasureString(HSTRING v, UINT32* n) = 0;
  virtual HRESULT STDMETHODCALLTYPE StoreAsync(IInspectable** op) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlushAsync(IInspectable** op) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachBuffer(IBufferLike** b) = 0;
  virtual HRESULT STDMETHODCALLTYPE DetachStream(IInspectable** s) = 0;
};

struct IClosable : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

struct ISoftwareBitmapStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Copy(IInspectable* src, IInspectable** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE Convert(IInspectable* src, INT32 format, IInspectable** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConvertWithAlpha(IInspectable* src, INT32 format, INT32 alpha,
                                                     IInspectable** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyFromBuffer(IBufferLike* src, INT32 format, INT32 w, INT32 h,
                                                         IInspectable** v) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCopyWithAlphaFromBuffer(IBufferLike* src, INT32 format, INT32 w, INT32 h,
                                                                  INT32 alpha, IInspectable** v) = 0;
};

// Each id must belong to the interface it is named for: the returned pointer is cast without any
// check, so a mismatch would call through the wrong vtable.
constexpr GUID IID_ILanguageFactory{0x9b0252ac, 0x0c27, 0x44f8, {0xb7, 0x92, 0x97, 0x93, 0xfb, 0x66, 0xc6, 0x3e}};
constexpr GUID IID_IOcrEngineStatics{0x5bffa85a, 0x3384, 0x3540, {0x99, 0x40, 0x69, 0x91, 0x20, 0xd4, 0x28, 0xa8}};
constexpr GUID IID_IAsyncInfo{0x00000036, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_IClosable{0x30d5a829, 0x7fa4, 0x4026, {0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9, 0x9e}};
constexpr GUID IID_IDataWriter{0x64b89265, 0xd341, 0x4922, {0xb3, 0x8a, 0xdd, 0x4a, 0xf8, 0x80, 0x8c, 0x4e}};
constexpr GUID IID_ISoftwareBitmapStatics{0xdf0385db, 0x672f, 0x4a9d, {0x80, 0x6e, 0xc2, 0x44, 0x2f, 0x34, 0x3e, 0x86}};

// These tell the bitmap how to read the bytes, so they must agree with what toBGRA writes.
constexpr INT32 kBgra8 = 87, kPremultiplied = 0;
// Any other status counts as still running, and the polling goes on.
constexpr INT32 kCompleted = 1, kCanceled = 2, kError = 3;

// One reference, released on every way out.
template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  // A copy would release the same reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  // For out parameters: the callee stores a pointer that already carries a reference. What was
  // held is released first, so a Ref can be filled again without a leak.
  T** put() {
    reset();
    return &p;
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class HStr {
 public:
  // If creation fails the handle stays null, which the runtime reads as an empty string.
  explicit HStr(const std::wstring& s) { rtCreateString(s.c_str(), UINT32(s.size()), &h_); }
  ~HStr() { rtDeleteString(h_); }
  HStr(const HStr&) = delete;
  HStr& operator=(const HStr&) = delete;
  HSTRING get() const { return h_; }

 private:
  HSTRING h_ = nullptr;
};

// Takes over the handle: the text is copied out before the delete, since p points into the string.
std::string takeString(HSTRING h) {
  UINT32 n = 0;
  const wchar_t* p = rtRawBuffer(h, &n);
  std::string s = p ? Narrow(std::wstring_view(p, n)) : "";
  rtDeleteString(h);
  return s;
}

// The system's text for a result code, in the form Go's error of a failed
// call takes; the bare code when the system has none.
std::string hrText(HRESULT hr) {
  std::string t = SysErrText(static_cast<unsigned long>(hr));
  // Tells by the prefix that SysErrText found no text; the code is then written with eight hex
  // digits.
  if (t.rfind("winapi error", 0) == 0) return Format("HRESULT 0x%08X", static_cast<uint32_t>(hr));
  return t;
}

// T and iid have to name the same interface. The class name only has to live through the call.
template <typename T>
HRESULT factory(const wchar_t* cls, const GUID& iid, T** out) {
  HStr name(cls);
  return rtFactory(name.get(), iid, reinterpret_cast<void**>(out));
}

// Closes on every way out, then releases.
template <typename T>
struct Closing : Ref<T> {
  // Runs before the destructor of Ref, so the pointer is still held here. An object without
  // IClosable is simply released.
  ~Closing() {
    if (this->p) {
      Ref<IClosable> c;
      if (SUCCEEDED(this->p->QueryInterface(IID_IClosable, reinterpret_cast<void**>(c.put())))) c->Close();
    }
  }
};

// Every public call starts with this, because initialisation counts per thread and calls may come
// from any thread.
void enterRuntime() { rtInitialize(); }

class WindowsBackend : public Backend {
 public:
  std::string languages(std::vector<std::string>* tags) override {
    enterRuntime();
    Ref<IOcrEngineStatics> st;
    HRESULT hr = factory(L"Windows.Media.Ocr.OcrEngine", IID_IOcrEngineStatics, st.put());
    if (FAILED(hr)) return hrText(hr);
    Ref<IVectorView<ILanguage>> view;
    if (FAILED(hr = st->get_AvailableRecognizerLanguages(view.put()))) return hrText(hr);
    UINT32 n = 0;
    if (FAILED(hr = view->get_Size(&n))) return hrText(hr);
    for (UINT32 i = 0; i < n; ++i) {
      Ref<ILanguage> lang;
      // An entry that can't be read is skipped, so one bad language does not cost the rest of the
      // list.
      if (FAILED(view->GetAt(i, lang.put())) || !lang) continue;
      HSTRING tag = nullptr;
      if (SUCCEEDED(lang->get_LanguageTag(&tag))) {
        std::string t = takeString(tag);
        if (!t.empty()) tags->push_back(std::move(t));
      }
    }
    return "";
  }

  std::string maxDimension(uint32_t* n) override {
    enterRuntime();
    Ref<IOcrEngineStatics> st;
    HRESULT hr = factory(L"Windows.Media.Ocr.OcrEngine", IID_IOcrEngineStatics, st.put());
    if (FAILED(hr)) return hrText(hr);
    UINT32 v = 0;
    // The caller's value is written only after success.
    if (FAILED(hr = st->get_MaxImageDimension(&v))) return hrText(hr);
    *n = v;
    return "";
  }

  // The pixels go from the writer to a buffer and from there to a bitmap, which the engine reads
  // in an asynchronous operation. This call waits for that operation, so from outside it is
  // synchronous, and the lock taken in Recognize is held for the whole wait.
  std::string recognize(const std::vector<uint8_t>& bgra, int w, int h, const std::string& lang,
                        RawResult* out) override {
    enterRuntime();
    // Obtained in this order, given back in the reverse one by the members'
    // destructors.
    Closing<IDataWriter> writer;
    {
      HStr cls(L"Windows.Storage.Streams.DataWriter");
      // Needed only to ask for IDataWriter; the writer has its own reference and outlives this
      // block.
      Ref<IInspectable> inst;
      HRESULT hr = rtActivate(cls.get(), inst.put());
      if (FAILED(hr)) return "准备图像缓冲失败：" + hrText(hr);
      if (FAILED(hr = inst->QueryInterface(IID_IDataWriter, reinterpret_cast<void**>(writer.put()))))
        return "准备图像缓冲失败：" + hrText(hr);
    }
    // The parameter is not const in the interface, hence the cast; the bytes are only read.
    HRESULT hr = writer->WriteBytes(UINT32(bgra.size()), const_cast<BYTE*>(bgra.data()));
    if (FAILED(hr)) return "写入图像像素失败：" + hrText(hr);
    Ref<IBufferLike> buffer;
    if (FAILED(hr = writer->DetachBuffer(buffer.put()))) return "准备图像缓冲失败：" + hrText(hr);
    Closing<IInspectable> bitmap;
    {
      Ref<ISoftwareBitmapStatics> bs;
      hr = factory(L"Windows.Graphics.Imaging.SoftwareBitmap", IID_ISoftwareBitmapStatics, bs.put());
      // Makes the bitmap's own copy of the pixels. The buffer has to hold w * h * 4 bytes, as
      // toBGRA produces. One hr carries the failure of either step.
      if (SUCCEEDED(hr)) hr = bs->CreateCopyWithAlphaFromBuffer(buffer.p, kBgra8, w, h, kPremultiplied, bitmap.put());
      if (FAILED(hr)) return "创建位图失败：" + hrText(hr);
    }
    Ref<IOcrEngine> engine;
    // The message is complete already, often an install hint, so no prefix is added.
    if (std::string e = createEngine(lang, engine, &out->language); !e.empty()) return e;
    Ref<IAsyncOperationOcrResult> op;
    if (FAILED(hr = engine->RecognizeAsync(bitmap.p, op.put()))) return "启动识别失败：" + hrText(hr);
    Ref<IAsyncInfo> info;
    if (FAILED(op->QueryInterface(IID_IAsyncInfo, reinterpret_cast<void**>(info.put()))))
      return "识别失败：无法获取异步状态";
    for (int i = 0;; ++i) {
      INT32 status = 0;
      if (FAILED(hr = info->get_Status(&status))) return "读取识别状态失败：" + hrText(hr);
      if (status == kCompleted) break;
      if (status == kCanceled) return "识别被取消";
      if (status == kError) return "识别失败：引擎返回错误";
      // The status is read up to 3000 times with 2999 sleeps of 10 ms between, so the wait ends
      // after about 30 seconds at the earliest. The check comes after the status tests, so a
      // result seen on the last read still counts.
      if (i == 2999) return "识别超时，请换一张更小的图片";
      Sleep(10);
    }
    Ref<IOcrResult> result;
    if (FAILED(hr = op->GetResults(result.put()))) return "识别失败：" + hrText(hr);
    HSTRING text = nullptr;
    if (FAILED(hr = result->get_Text(&text))) return "读取识别文本失败：" + hrText(hr);
    out->text = takeString(text);
    Ref<IVectorView<IOcrLine>> lines;
    UINT32 n = 0;
    // Not an error: the whole text is already in out, and Recognize falls back to it when there
    // are no lines.
    if (FAILED(result->get_Lines(lines.put())) || !lines || FAILED(lines->get_Size(&n))) return "";
    for (UINT32 i = 0; i < n; ++i) {
      Ref<IOcrLine> line;
      HSTRING lt = nullptr;
      // A line without readable text is left out, while one whose words can't be read is kept with
      // its text alone.
      if (FAILED(lines->GetAt(i, line.put())) || !line || FAILED(line->get_Text(&lt))) continue;
      RawLine rl;
      rl.text = takeString(lt);
      Ref<IVectorView<IOcrWord>> words;
      UINT32 wn = 0;
      if (SUCCEEDED(line->get_Words(words.put())) && words && SUCCEEDED(words->get_Size(&wn))) {
        for (UINT32 k = 0; k < wn; ++k) {
          Ref<IOcrWord> word;
          if (FAILED(words->GetAt(k, word.put())) || !word) continue;
          RawWord rw;
          HSTRING wt = nullptr;
          if (SUCCEEDED(word->get_Text(&wt))) rw.text = takeString(wt);
          // Zeroed first and copied only on success, so a word without a box stays in the list
          // with a box of zeros.
          WinRect box{};
          if (SUCCEEDED(word->get_BoundingRect(&box))) rw.x = box.X, rw.y = box.Y, rw.w = box.Width, rw.h = box.Height;
          rl.words.push_back(std::move(rw));
        }
      }
      out->lines.push_back(std::move(rl));
    }
    return "";
  }

 private:
  // On success engine is not null. An error leaves tag untouched.
  static std::string createEngine(const std::string& lang, Ref<IOcrEngine>& engine, std::string* tag) {
    Ref<IOcrEngineStatics> st;
    HRESULT hr = factory(L"Windows.Media.Ocr.OcrEngine", IID_IOcrEngineStatics, st.put());
    if (FAILED(hr)) return "创建 OCR 引擎失败：" + hrText(hr);
    // No particular language wanted: the runtime picks from the user's profile, and the engine is
    // then asked which one it took. If that can't be read, tag stays as it was and the recognition
    // still goes on.
    if (lang.empty() || EqualFoldASCII(lang, "auto")) {
      if (FAILED(hr = st->TryCreateFromUserProfileLanguages(engine.put()))) return "创建 OCR 引擎失败：" + hrText(hr);
      // The call succeeded but found no recogniser, so the user gets the general install hint
      // instead of a result code.
      if (!engine) return langHint("");
      Ref<ILanguage> l;
      HSTRING t = nullptr;
      if (SUCCEEDED(engine->get_RecognizerLanguage(l.put())) && l && SUCCEEDED(l->get_LanguageTag(&t)))
        *tag = takeString(t);
      return "";
    }
    Ref<ILanguageFactory> lf;
    Ref<ILanguage> l;
    hr = factory(L"Windows.Globalization.Language", IID_ILanguageFactory, lf.put());
    if (SUCCEEDED(hr)) {
      // Lives to the end of the block, past the call that reads it.
      HStr t(Widen(lang));
      hr = lf->CreateLanguage(t.get(), l.put());
    }
    // Also reached when the language factory itself can't be obtained; the result code tells the
    // two apart.
    if (FAILED(hr)) return "语言标签“" + lang + "”无效：" + hrText(hr);
    if (FAILED(hr = st->TryCreateFromLanguage(l.p, engine.put()))) return "创建 OCR 引擎失败：" + hrText(hr);
    // Past this point the tag reported is the one asked for, not one read back from the engine.
    if (!engine) return langHint(lang);
    *tag = lang;
    return "";
  }
};

}  // namespace

// Building the object touches nothing in the runtime, so a system without OCR shows itself only at
// the first call, as a message.
std::unique_ptr<Backend> windowsBackend() { return std::make_unique<WindowsBackend>(); }

}  // namespace hx::ocr
