// The pattern object behind a Pattern colour space and the sh operator: a
// tiling pattern's parameters, or a shading (function-based, axial, radial,
// or one of the four meshes) turned into a paint the canvas can fill with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/document/Document.h"
#include "engine/render/base/RenderPaint.h"
#include "engine/render/base/RenderReport.h"
#include "engine/render/base/RenderTypes.h"
#include "engine/render/color/ColorSpace.h"
#include "engine/render/color/PDFFunction.h"

namespace leafcutter::engine::render {

class TPDFPattern {
 public:
  // Reads object: a pattern dictionary or stream (/PatternType 1 or 2), or
  // a bare shading dictionary or stream (the sh case). Unusable parts leave
  // Kind() at None with Problem() saying why.
  TPDFPattern(TPDFDocument& document, TPDFObject* object, TPDFDictionary* resources);

  enum class TKind { None, Tiling, Shading };
  TKind Kind() const { return kind_; }
  const std::string& Problem() const { return problem_; }
  // The pattern's /Matrix (pattern space to its parent's default space).
  const TPDFMatrix& Matrix() const { return matrix_; }

  // -- tiling patterns
  int PaintType() const { return paintType_; }  // 1 coloured, 2 uncoloured
  const double* BBox() const { return bbox_; }  // x1 y1 x2 y2, normalised
  double XStep() const { return xStep_; }
  double YStep() const { return yStep_; }
  TPDFStream* Cell() const { return cell_; }
  TPDFDictionary* CellResources() const { return cellResources_; }

  // -- shadings
  // The paint for shading space mapped to device pixels by toDevice, with
  // the shading's /Background when background is set (pattern fills; sh
  // never paints it). nullptr when the shading cannot be drawn (Problem()).
  // cut is set when a bound left part of a mesh out.
  std::shared_ptr<const TPDFPaint> ShadingPaint(const TPDFMatrix& toDevice, bool background, bool& cut);

 private:
  bool ReadTiling(TPDFDictionary& dict, TPDFStream* stream);
  bool ReadShading(TPDFObject* object);
  bool Fail(std::string why);
  // The colour for the shading's input values (function inputs, or colour
  // components when there is no function).
  TPDFColor ColourAt(const double* inputs) const;
  void Gradient(TPDFPaint& paint) const;
  void SampleFunctionImage(TPDFPaint& paint, const TPDFMatrix& toDevice);

  TPDFDocument& doc_;
  TPDFDictionary* resources_;
  TKind kind_ = TKind::None;
  std::string problem_;
  TPDFMatrix matrix_;
  // tiling
  int paintType_ = 1;
  double bbox_[4] = {};
  double xStep_ = 0, yStep_ = 0;
  TPDFStream* cell_ = nullptr;
  TPDFDictionary* cellResources_ = nullptr;
  // shading
  int shadingType_ = 0;
  TPDFColorSpacePtr space_;
  std::vector<TPDFFunctionPtr> functions_;  // none, one n-output or n one-output functions
  int inputs_ = 1;                          // function inputs (2 for function-based shadings)
  double coords_[6] = {};
  double domain_[4] = {0, 1, 0, 1};
  TPDFMatrix shadingMatrix_;    // function-based: domain to shading space
  TPDFMatrix rasterToShading_;  // function-based: sampled raster pixels to shading space
  bool extend_[2] = {false, false};
  bool hasBackground_ = false;
  TPDFColor background_;
  bool hasBBox_ = false;
  double shadingBBox_[4] = {};
  TPDFStream* meshStream_ = nullptr;
  TPDFDictionary* meshDict_ = nullptr;
  // The last paint made, reused while the device matrix stays the same.
  std::shared_ptr<TPDFPaint> paint_;
  TPDFMatrix paintMatrix_;
  bool paintBackground_ = false;
  bool paintCut_ = false;
};

}  // namespace leafcutter::engine::render
