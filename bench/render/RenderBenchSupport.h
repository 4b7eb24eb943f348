// Shared by the render benchmarks: every page of a document drawn at 72 dpi.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/PageRender.h"

namespace leafcutter::bench {

// Draws pages 1..pages of the PDF in bytes with `threads` threads, each with
// its own document. False when a document does not load, a page is not
// `width` pixels wide or, when complete is asked for, not drawn whole.
inline bool DrawEveryPage(const std::string& bytes, int pages, int threads, int width, bool complete) {
  std::atomic<int> next{1};
  std::atomic<bool> failed{false};
  auto work = [&] {
    engine::TPDFDocument doc;
    if (doc.LoadFromBytes(bytes, u"") != engine::kLoadOk) {
      failed = true;
      return;
    }
    for (int page; (page = next.fetch_add(1)) <= pages;) {
      const auto bitmap = engine::render::DrawPage(doc, page, 72);
      if (bitmap.Width != width || (complete && !bitmap.Report.Complete())) failed = true;
    }
  };
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    for (int w = 0; w < threads; ++w) workers.emplace_back(work);
    for (auto& w : workers) w.join();
  }
  return !failed;
}

}  // namespace leafcutter::bench
