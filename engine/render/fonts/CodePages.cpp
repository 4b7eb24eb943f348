// Code-page tables through iconv.
#include "engine/render/fonts/CodePages.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace leafcutter::engine::render {
namespace {

// Any page outside these four gives nullptr, which BuildTable turns into an all-zero table.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
  }
  return nullptr;
}

// Index: one-byte codes at 0..255, two-byte codes at 256 + code.
std::vector<std::uint16_t> BuildTable(int codePage) {
  // Zero means unmapped, so both early returns below yield a table in which every lookup fails
  // quietly.
  std::vector<std::uint16_t> table(256 + 65536, 0);
  const char* name = IconvName(codePage);
  if (name == nullptr) return table;
  iconv_t cd = iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  auto convert = [&](const char* in, std::size_t inLength) -> std::uint16_t {
    // The descriptor is shared by all conversions. This call resets its shift state, so one code
    // cannot affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char input[2] = {in[0], inLength > 1 ? in[1] : '\0'};
    char output[8] = {};
    char* inPtr = input;
    char* outPtr = output;
    std::size_t inLeft = inLength;
    std::size_t outLeft = sizeof output;
    // Only a code that is fully consumed and yields exactly one UTF-16 unit counts. A surrogate
    // pair (4 bytes) or an incomplete lead byte gives 0.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
        sizeof output - outLeft != 2)
      return 0;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(output[0]) |
                                      static_cast<unsigned char>(output[1]) << 8);
  };
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    table[c] = convert(&b, 1);
  }
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      // Lead 0x88 with trail 0x9F lands at 256 + 0x889F = 35231. Pairs outside the two loops keep
      // their 0.
      table[256 + (lead << 8 | trail)] = convert(pair, 2);
    }
  }
  iconv_close(cd);
  return table;
}

}  // namespace

// The Unicode and Identity test comes first because such codes belong to no code page.
int CodePageForCMap(std::string_view cmapName) {
  auto has = [&](std::string_view s) { return cmapName.find(s) != std::string_view::npos; };
  if (has("Uni") || has("Identity")) return 0;
  if (has("RKSJ")) return 932;
  if (has("GBK") || has("GBpc") || has("GB-EUC") || has("GBT")) return 936;
  if (has("KSC") || has("UHC")) return 949;
  if (has("B5") || has("ETen") || has("HKscs")) return 950;
  return 0;
}

std::uint16_t CodePageUnicode(int codePage, const TPDFCharCode& code) {
  static std::mutex mutex;
  static std::array<std::unique_ptr<const std::vector<std::uint16_t>>, 4> tables;
  int slot = -1;
  switch (codePage) {
    case 932:
      slot = 0;
      break;
    case 936:
      slot = 1;
      break;
    case 949:
      slot = 2;
      break;
    case 950:
      slot = 3;
      break;
    default:
      return 0;
  }
  const std::vector<std::uint16_t>* table = nullptr;
  {
    // The table is built under the lock, so threads asking together build it once. A slot is never
    // replaced, which keeps the pointer valid after the lock is released.
    std::lock_guard<std::mutex> lock(mutex);
    if (!tables[slot])
      tables[slot] = std::make_unique<const std::vector<std::uint16_t>>(BuildTable(codePage));
    table = tables[slot].get();
  }
  if (code.Bytes == 1) return (*table)[code.Code & 0xFF];
  if (code.Bytes == 2) return (*table)[256 + (code.Code & 0xFFFF)];
  return 0;
}

}  // namespace leafcutter::engine::render
