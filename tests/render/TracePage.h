// Page 1 of a PDF run on the trace canvas: the canvas calls as text, the
// render report and the interpreter's message, for the interpreter tests.
#pragma once

#include <string>

#include "engine/document/PageQueries.h"
#include "engine/render/content/ContentInterpreter.h"
#include "tests/render/RenderTestSupport.h"
#include "tests/support/TraceCanvas.h"

namespace leafcutter::testing {

struct TracedPage {
  std::string Calls;
  engine::render::TPDFRenderReport Report;
  std::string Message;
};

// Runs page 1 of pdf under the identity matrix (with fonts from the resolver
// when one is given).
inline TracedPage TracePage(const std::string& pdf,
                            engine::render::TContentInterpreter::TFontResolver fonts = {}) {
  auto doc = LoadPdf(pdf);
  TraceCanvas canvas;
  TracedPage t;
  engine::render::TContentInterpreter renderer(*doc, canvas, nullptr, t.Report);
  if (fonts) renderer.SetFontResolver(fonts);
  renderer.RunPage(engine::LookupPage(*doc, 1), {});
  t.Calls = canvas.Joined();
  t.Message = renderer.Message();
  return t;
}

}  // namespace leafcutter::testing
