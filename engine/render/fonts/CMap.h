// CMaps: how the bytes of a composite font's strings divide into codes, and
// what CID (or, for ToUnicode maps, what Unicode text) each code stands for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/fonts/FontCollection.h"

namespace leafcutter::engine::render {

class TPDFCMap;
using TPDFCMapPtr = std::shared_ptr<const TPDFCMap>;

// Finds a CMap by name for /usecmap (nullptr when unknown); Depth counts the
// chain so far.
using TPDFCMapResolver = std::function<TPDFCMapPtr(std::string_view name, int depth)>;

class TPDFCMap {
 public:
  // Parses CMap text (a CID CMap or a ToUnicode map). /usecmap names go
  // through Resolver when given.
  static std::shared_ptr<TPDFCMap> Parse(std::string_view text, const TPDFCMapResolver& resolver = {},
                                         int depth = 0);
  // Identity-H / Identity-V: two-byte codes, CID = code.
  static std::shared_ptr<TPDFCMap> Identity(bool vertical);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool Vertical() const { return wmode_ == 1; }
  void SetVertical(bool v) { wmode_ = v ? 1 : 0; }
  bool IsIdentity() const { return identity_; }
  // Adds a CMap this one falls back to (and takes its codespace ranges).
  void SetUseCMap(TPDFCMapPtr used);

  // Splits bytes into codes by the codespace ranges (two-byte codes when the
  // CMap has none).
  void SplitCodes(std::string_view bytes, std::vector<TPDFCharCode>& codes) const;
  // The CID of a code, here or in the CMap used.
  std::optional<std::uint32_t> Lookup(const TPDFCharCode& code) const;
  // The Unicode text of a code (bfchar/bfrange), here or in the CMap used.
  std::optional<std::u16string> Unicode(const TPDFCharCode& code) const;
  // True when some codespace range is one byte long.
  bool HasSingleByteCodes() const;
  std::size_t EntryCount() const { return cid_.size() + bf_.size(); }

 private:
  struct TSpace {
    std::uint8_t Bytes = 1;
    std::uint8_t Low[4] = {};
    std::uint8_t High[4] = {};
  };
  struct TRange {
    std::uint64_t Low = 0;  // (byte count << 32) | code
    std::uint64_t High = 0;
    std::uint32_t Value = 0;
  };
  struct TBfRange {
    std::uint64_t Low = 0;
    std::uint64_t High = 0;
    std::u16string Start;                // destination of Low, last unit counts up
    std::vector<std::u16string> Listed;  // array form: one text per code
  };
  friend class TPDFCMapParser;

  void Finish();

  std::string name_;
  int wmode_ = 0;
  bool identity_ = false;
  std::vector<TSpace> spaces_;
  std::vector<TRange> cid_;  // sorted by Low after Finish
  std::vector<TBfRange> bf_;
  TPDFCMapPtr used_;
};

// The predefined CMap of that name (built in, parsed once per process and
// shared; Identity-H/V included), or nullptr.
TPDFCMapPtr PredefinedCMap(std::string_view name, int depth = 0);

}  // namespace leafcutter::engine::render
