// The East Asian code pages 932, 936, 949 and 950: a code's Unicode value,
// from tables built through iconv on first use and shared by the process.
#pragma once

#include <cstdint>

#include "engine/render/fonts/FontCollection.h"

namespace leafcutter::engine::render {

// The code page of a CMap name's encoding (RKSJ 932, GB 936, KSC/UHC 949,
// B5/ETen 950), 0 when none applies.
int CodePageForCMap(std::string_view cmapName);
// Unicode (BMP) of a one- or two-byte code in a code page; 0 when unmapped.
std::uint16_t CodePageUnicode(int codePage, const TPDFCharCode& code);

}  // namespace leafcutter::engine::render
