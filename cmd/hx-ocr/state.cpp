/*
 * Creates the single OcrState on first call; C++ serialises racing initialisation.
 */
#include "state.h"

namespace hx::ocr {

OcrState& ocrState() {
  static OcrState s;
  return s;
}

}  // namespace hx::ocr
