#pragma once
// The Windows clipboard as the history uses it. Every operation opens the
// clipboard with no owner window and a short retry, and holds clipMu from
// before the open until after the close, so no two of them overlap within the
// process. Errors carry the user's message (none on success).
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::clip {

extern std::mutex clipMu;

unsigned pngFormat();  // the registered "PNG" format, 0 when registration failed
bool openClipRetry();
bool ownerResponsive();

// Copies the format's block out and hands the copy to fn while the
// clipboard is still open.
Error withClipboardRead(unsigned format, const std::function<void(std::string_view)>& fn);

Error clipReadText(std::string* out);
Error clipReadFiles(std::vector<std::string>* out);
bool clipHasImage();
bool clipHasFormat(unsigned format);
Error clipReadImagePNG(std::string* png);
Error clipReadImageDIB(std::string* png);

Error clipSetData(unsigned format, std::string_view bytes);
Error clipWriteText(std::string_view text);
Error clipWriteFiles(const std::vector<std::string>& paths);
Error clipWriteImage(std::string_view png);
Error clipWritePNGDual(std::string_view png);

// Content another program marks as kept out of clipboard history (password
// managers do): "ExcludeClipboardContentFromMonitorProcessing" or "Clipboard
// Viewer Ignore" present, or "CanIncludeInClipboardHistory" holding 0.
bool clipExcluded();

uint32_t clipSequence();

}  // namespace hx::clip
