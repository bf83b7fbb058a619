// The phone page and the refusal page, carried inside the executable.
#include <cstddef>

namespace {
const unsigned char kPage[] = {
#include "web_index.inc"
};
const unsigned char kRefusal[] = {
#include "web_refused.inc"
};
}  // namespace

extern const char* const kBeamPage = reinterpret_cast<const char*>(kPage);
extern const size_t kBeamPageSize = sizeof kPage;
extern const char* const kBeamRefusal = reinterpret_cast<const char*>(kRefusal);
extern const size_t kBeamRefusalSize = sizeof kRefusal;
