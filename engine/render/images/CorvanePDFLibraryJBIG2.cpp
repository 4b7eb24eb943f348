// JBIG2 decoding: not in place yet; every stream counts as damaged.
#include "engine/render/images/CorvanePDFLibraryJBIG2.h"

namespace leafcutter::engine::render {

TJBIG2Page DecodeJBIG2(std::string_view, std::string_view) {
  TJBIG2Page page;
  page.Damaged = true;
  page.Error = "JBIG2 decoding is not built yet";
  return page;
}

}  // namespace leafcutter::engine::render
