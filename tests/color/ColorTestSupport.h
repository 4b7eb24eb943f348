// Test helpers: PDF objects made from their text in an empty document.
#pragma once

#include <string>
#include <string_view>

#include "engine/document/Document.h"

namespace leafcutter::testing {

class ObjectMaker {
 public:
  ObjectMaker() { document_.MakeEmpty(); }
  engine::TPDFDocument& Document() { return document_; }
  engine::TPDFObject* Parse(std::string_view text) { return document_.ObjectPool().ParseText(text); }
  // A stream with the dictionary text and the (unfiltered) data.
  engine::TPDFStream* Stream(std::string_view dict, std::string_view data) {
    auto* d = engine::As<engine::TPDFDictionary>(Parse(dict));
    return document_.ObjectPool().NewStreamWith(d, data);
  }

 private:
  engine::TPDFDocument document_;
};

}  // namespace leafcutter::testing
