// PDF functions (sampled, exponential, stitching and PostScript calculator)
// for tint transforms and shadings.
#pragma once

#include <memory>
#include <vector>

#include "engine/document/Document.h"

namespace leafcutter::engine::render {

class TPDFFunction {
 public:
  virtual ~TPDFFunction() = default;

  int InputCount() const { return static_cast<int>(domain_.size() / 2); }
  // Outputs per evaluation (from /Range, or as the type defines it).
  int OutputCount() const { return outputs_; }
  // Inputs in InputCount() values, outputs into OutputCount() values. Never
  // fails: unusable inputs give the function's clipped result.
  virtual void Evaluate(const double* inputs, double* outputs) const = 0;
  // Sample steps a shading should take across this function's domain.
  virtual int SampleSteps() const { return 2; }
  // Reads /Domain and /Range; false when there is no usable domain.
  bool ReadCommon(TPDFDocument& document, TPDFDictionary& dict);

 protected:
  std::vector<double> domain_;  // pairs: low, high per input
  std::vector<double> range_;   // pairs per output; empty when not given
  int outputs_ = 0;

  double ClipInput(int i, double x) const;
  void ClipOutputs(double* outputs) const;
};

using TPDFFunctionPtr = std::shared_ptr<const TPDFFunction>;

// The function a dictionary or stream describes; nullptr when its type is
// unknown, it is malformed, or it is beyond a bound. depth counts the
// functions around this one (stitching).
TPDFFunctionPtr CreateFunction(TPDFDocument& document, TPDFObject* object, int depth = 0);

}  // namespace leafcutter::engine::render
