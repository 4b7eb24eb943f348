// The third-party image codecs behind DCTDecode (libjpeg-turbo) and
// JPXDecode (OpenJPEG), giving 8-bit samples.
#pragma once

#include <string>
#include <string_view>

namespace leafcutter::engine::render {

struct TCodecImage {
  int Width = 0;
  int Height = 0;
  int Components = 0;   // samples per pixel in Samples
  std::string Samples;  // rows of Width x Components bytes, top row first
  std::string Alpha;    // JPX opacity: Width x Height bytes; empty without one
  // JPX: the colour the file declares, by components (1 grey, 3 RGB, 4
  // CMYK); 0 when it does not say.
  int DeclaredComponents = 0;
};

// Decodes a JPEG. colorTransform is the /ColorTransform parameter (-1 when
// absent; a JPEG's Adobe marker overrides it). drawnWidth and drawnHeight
// (0 unknown) let the decoder scale by 1/2, 1/4 or 1/8 while the result stays
// at least that large. False with a reason when the data cannot be decoded or
// the image is beyond the size bound.
bool DecodeJPEG(std::string_view data, int colorTransform, double drawnWidth, double drawnHeight,
                TCodecImage& out, std::string& error);

// Decodes a JPEG 2000 file (JP2) or bare codestream. keepIndices leaves
// palette indices unexpanded (for an /Indexed colour space of the PDF).
// drawnWidth and drawnHeight (0 unknown) let the decoder skip resolution
// levels while the result stays at least that large.
bool DecodeJPX(std::string_view data, bool keepIndices, double drawnWidth, double drawnHeight,
               TCodecImage& out, std::string& error);

}  // namespace leafcutter::engine::render
