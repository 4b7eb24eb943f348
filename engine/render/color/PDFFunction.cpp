// PDF functions: types 0 (sampled), 2 (exponential), 3 (stitching) and 4
// (PostScript calculator).
#include "engine/render/color/PDFFunction.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/document/NumberArrays.h"
#include "engine/render/color/ColorLimits.h"

namespace leafcutter::engine::render {

// Reads PDF functions and evaluates them for tint transforms and other callers. CreateFunction
// picks a class by FunctionType, then calls ReadCommon and the class's own Read in that order,
// because Read relies on the domain, the range and the output count set before it; a failure in
// either gives nullptr. After that a function no longer changes. Evaluate clips the inputs to the
// domain, taking NaN as the first domain value, computes, and ends in ClipOutputs. Stitching
// functions hold other functions, and calculator programs are compiled into a flat list of
// instructions with jumps.
double TPDFFunction::ClipInput(int i, double x) const {
  const double low = domain_[2 * i], high = domain_[2 * i + 1];
  if (!(x == x)) return low;
  return std::clamp(x, std::min(low, high), std::max(low, high));
}

// Infinite and NaN results become 0 before the range is applied, so with a range of 0.2 to 1 an
// infinity ends as 0.2. Outputs without a range pair, possible for types 2 and 3, get only the
// first step. The outputs array must hold outputs_ values.
void TPDFFunction::ClipOutputs(double* outputs) const {
  for (int j = 0; j < outputs_; ++j) {
    double& v = outputs[j];
    if (!std::isfinite(v)) v = 0;
    if (static_cast<std::size_t>(2 * j + 1) < range_.size()) {
      const double low = range_[2 * j], high = range_[2 * j + 1];
      v = std::clamp(v, std::min(low, high), std::max(low, high));
    }
  }
}

namespace {

// Numbers of an array (references resolved); other items count 0.
std::vector<double> Numbers(TPDFDocument& document, TPDFObject* value) {
  return ReadNumberArray(document, value, TNonNumber::ReadAsZero);
}

// ---- Type 0: sampled ----------------------------------------------------

class TSampledFunction final : public TPDFFunction {
 public:
  // Checks the table's dimensions before allocating anything, then unpacks the samples. It needs
  // the output count from the Range, so a sampled function without one is refused.
  bool Read(TPDFDocument& document, TPDFStream& stream) {
    TPDFDictionary& dict = *stream.Dictionary();
    const std::vector<double> size = Numbers(document, dict.Lookup("Size"));
    const int inputs = InputCount();
    if (static_cast<int>(size.size()) < inputs || inputs < 1 || outputs_ < 1) return false;
    const auto bps = dict.GetInteger("BitsPerSample", 0);
    if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 && bps != 32)
      return false;
    bits_ = static_cast<int>(bps);
    // Counts the samples of the whole table: two inputs of size 2 and 3 with three outputs make 3
    // * 2 * 3 = 18. The limit is tested after each factor, so the product is stopped early when
    // there are many inputs.
    std::size_t total = static_cast<std::size_t>(outputs_);
    for (int i = 0; i < inputs; ++i) {
      // The negated comparison refuses NaN as well as sizes below 1. The cast afterwards drops any
      // fraction.
      if (!(size[i] >= 1) || size[i] > static_cast<double>(kMaxFunctionSamples)) return false;
      size_.push_back(static_cast<int>(size[i]));
      total *= static_cast<std::size_t>(size_.back());
      if (total > kMaxFunctionSamples) return false;
    }
    encode_ = Numbers(document, dict.Lookup("Encode"));
    // Without a complete Encode, each input is spread over its whole row of samples, so a size of
    // 5 gets the pair 0 and 4.
    if (static_cast<int>(encode_.size()) < 2 * inputs) {
      encode_.clear();
      for (int i = 0; i < inputs; ++i) {
        encode_.push_back(0);
        encode_.push_back(size_[i] - 1);
      }
    }
    decode_ = Numbers(document, dict.Lookup("Decode"));
    // The range has a pair for each output, because the output count was derived from it, so it
    // can stand in for a missing or short Decode.
    if (static_cast<int>(decode_.size()) < 2 * outputs_) decode_ = range_;
    // Samples are unpacked once, most significant bit first; missing data
    // reads as zero.
    const std::string data = stream.Decode();
    samples_.assign(total, 0.0f);
    const std::size_t available = data.size() * 8;
    std::size_t bit = 0;
    // Samples follow one another without padding between rows. The condition requires a complete
    // sample, so bits left over at the end of the data are not read and that sample stays 0.
    for (std::size_t s = 0; s < total && bit + bits_ <= available; ++s, bit += bits_) {
      std::uint32_t v = 0;
      // Whole-byte samples start on a byte boundary, as bit then grows in steps of 8. The other
      // widths may straddle bytes and go bit by bit: at 12 bits, the bytes AB CD EF hold ABC and
      // DEF.
      if (bits_ % 8 == 0) {
        for (int b = 0; b < bits_ / 8; ++b) v = (v << 8) | static_cast<std::uint8_t>(data[bit / 8 + b]);
      } else {
        for (int b = 0; b < bits_; ++b) {
          const std::size_t at = bit + b;
          v = (v << 1) | ((static_cast<std::uint8_t>(data[at / 8]) >> (7 - at % 8)) & 1u);
        }
      }
      // A float holds samples of up to 24 bits exactly; 32-bit ones are rounded.
      samples_[s] = static_cast<float>(v);
    }
    return true;
  }

  // Interpolates linearly along each input between the neighbouring samples. The first input
  // varies fastest in the table and the outputs of one point lie side by side, so the stride
  // starts at outputs_ and is multiplied by each size in turn.
  void Evaluate(const double* inputs, double* outputs) const override {
    const int m = InputCount();
    std::size_t base = 0, stride = static_cast<std::size_t>(outputs_);
    std::size_t strides[kMaxColorComponents];
    double fractions[kMaxColorComponents];
    int dims = 0;
    for (int i = 0; i < m; ++i) {
      const double x = ClipInput(i, inputs[i]);
      const double d0 = domain_[2 * i], d1 = domain_[2 * i + 1];
      // An empty domain interval takes the start of the encode pair, which avoids dividing by
      // zero. Otherwise the input is mapped from its domain to a position in the table and held to
      // the positions that exist.
      double e = d1 == d0 ? encode_[2 * i]
                          : encode_[2 * i] + (x - d0) * (encode_[2 * i + 1] - encode_[2 * i]) / (d1 - d0);
      e = std::clamp(e, 0.0, static_cast<double>(size_[i] - 1));
      const double whole = std::floor(e);
      base += static_cast<std::size_t>(whole) * stride;
      const double f = e - whole;
      // An input that falls exactly on a sample needs no neighbour. This halves the work and also
      // keeps the last sample from reaching past its row. Once kMaxSampledInputs inputs are
      // interpolating, the remaining ones use the sample below.
      if (f > 0 && dims < kMaxSampledInputs) {
        strides[dims] = stride;
        fractions[dims] = f;
        ++dims;
      }
      stride *= static_cast<std::size_t>(size_[i]);
    }
    // The largest raw sample value, 255 for 8 bits and 4095 for 12, so that a full sample lands on
    // the upper end of Decode.
    const double scale = bits_ >= 32 ? 4294967295.0 : static_cast<double>((std::uint64_t{1} << bits_) - 1);
    for (int j = 0; j < outputs_; ++j) {
      double v = 0;
      // Each bit of corner chooses the lower or the upper neighbour along one interpolated input,
      // and the weights of all corners add up to 1. With samples 0 and 255 and a position of 0.25,
      // the sum is 0.75 * 0 + 0.25 * 255 = 63.75, which a decode pair of 0 and 1 makes 0.25. With
      // no interpolated input, the loop runs once with weight 1.
      for (std::uint32_t corner = 0; corner < (1u << dims); ++corner) {
        double w = 1;
        std::size_t at = base + j;
        for (int d = 0; d < dims; ++d) {
          if (corner & (1u << d)) {
            w *= fractions[d];
            at += strides[d];
          } else {
            w *= 1 - fractions[d];
          }
        }
        if (at < samples_.size()) v += w * samples_[at];
      }
      outputs[j] = decode_[2 * j] + v * (decode_[2 * j + 1] - decode_[2 * j]) / scale;
    }
    ClipOutputs(outputs);
  }

  // Only the size of the first input counts, and the result is at least 2.
  int SampleSteps() const override { return size_.empty() ? 2 : std::max(2, size_[0]); }

 private:
  std::vector<int> size_;
  std::vector<double> encode_, decode_;
  std::vector<float> samples_;
  int bits_ = 8;
};

// ---- Type 2: exponential interpolation -----------------------------------

class TExponentialFunction final : public TPDFFunction {
 public:
  // Without a Range the number of outputs is the shorter of C0 and C1. With one, the Range
  // decides, and both arrays are cut or filled up to it, C0 with 0 and C1 with 1, so that Evaluate
  // can index them freely. A missing N means 1, a straight line.
  bool Read(TPDFDocument& document, TPDFDictionary& dict) {
    if (InputCount() != 1) return false;
    c0_ = Numbers(document, dict.Lookup("C0"));
    c1_ = Numbers(document, dict.Lookup("C1"));
    if (c0_.empty()) c0_ = {0};
    if (c1_.empty()) c1_ = {1};
    auto* n = document.ResolveAs<TPDFNumeric>(dict.Lookup("N"));
    n_ = n != nullptr && std::isfinite(n->Value()) ? n->Value() : 1;
    if (outputs_ == 0) outputs_ = static_cast<int>(std::min(c0_.size(), c1_.size()));
    if (outputs_ > kMaxColorComponents) return false;
    c0_.resize(outputs_, 0);
    c1_.resize(outputs_, 1);
    return true;
  }
  void Evaluate(const double* inputs, double* outputs) const override {
    const double x = ClipInput(0, inputs[0]);
    double p = std::pow(x, n_);
    // Zero to a negative power is infinite and a negative base with a fractional exponent gives
    // NaN; both count as 0 here, which yields C0. In the normal case, C0 = 0.2, C1 = 1, N = 2 and
    // x = 0.5 give 0.2 + 0.25 * 0.8 = 0.4.
    if (!std::isfinite(p)) p = 0;
    for (int j = 0; j < outputs_; ++j) outputs[j] = c0_[j] + p * (c1_[j] - c0_[j]);
    ClipOutputs(outputs);
  }

 private:
  std::vector<double> c0_, c1_;
  double n_ = 1;
};

// ---- Type 3: stitching ---------------------------------------------------

class TStitchingFunction final : public TPDFFunction {
 public:
  // Each part must itself be a readable function of one input, and one bad part refuses the whole.
  // Parts are created one level deeper, so a function that lists itself runs into the depth limit
  // in CreateFunction and fails.
  bool Read(TPDFDocument& document, TPDFDictionary& dict, int depth) {
    if (InputCount() != 1) return false;
    auto* list = document.ResolveAs<TPDFArray>(dict.Lookup("Functions"));
    if (list == nullptr || list->Count() == 0 || list->Count() > kMaxStitchedFunctions) return false;
    for (std::size_t i = 0; i < list->Count(); ++i) {
      auto f = CreateFunction(document, list->Item(static_cast<std::ptrdiff_t>(i)), depth + 1);
      if (f == nullptr || f->InputCount() != 1) return false;
      functions_.push_back(std::move(f));
    }
    const std::size_t k = functions_.size();
    bounds_ = Numbers(document, dict.Lookup("Bounds"));
    // k functions need k - 1 bounds between them. Too few is an error, while extra ones are
    // dropped.
    if (bounds_.size() < k - 1) return false;
    bounds_.resize(k - 1);
    encode_ = Numbers(document, dict.Lookup("Encode"));
    // Fills up a short Encode with the pair 0 and 1 for each function that lacks one. The resize
    // drops half a pair first: three numbers for two functions keep the first two and then get 0
    // and 1.
    for (std::size_t i = encode_.size() / 2; i < k; ++i) {
      encode_.resize(2 * i);
      encode_.push_back(0);
      encode_.push_back(1);
    }
    if (outputs_ == 0) outputs_ = functions_[0]->OutputCount();
    // The widest part sets the output count, even above the number of Range pairs. Testing the
    // result against the limit also ensures that each part fits into the sub buffer of Evaluate.
    for (const auto& f : functions_) outputs_ = std::max(outputs_, f->OutputCount());
    return outputs_ >= 1 && outputs_ <= kMaxColorComponents;
  }
  void Evaluate(const double* inputs, double* outputs) const override {
    const double x = ClipInput(0, inputs[0]);
    const std::size_t k = functions_.size();
    std::size_t i = 0;
    while (i + 1 < k && x > bounds_[i]) ++i;
    // The outermost intervals end at the domain, the inner ones at the bounds. With the domain 0
    // to 1, one bound at 0.4 and the encode pair 0 and 1, x = 0.7 uses the second function with t
    // = 0.3 / 0.6 = 0.5.
    const double low = i == 0 ? domain_[0] : bounds_[i - 1];
    const double high = i + 1 == k ? domain_[1] : bounds_[i];
    const double e0 = encode_[2 * i], e1 = encode_[2 * i + 1];
    // An interval of no width uses the first encode value, which avoids dividing by zero.
    const double t = high == low ? e0 : e0 + (x - low) * (e1 - e0) / (high - low);
    // Starts as zeros because a part may have fewer outputs than the whole; the others then read
    // as 0.
    double sub[kMaxColorComponents] = {};
    functions_[i]->Evaluate(&t, sub);
    for (int j = 0; j < outputs_; ++j) outputs[j] = sub[j];
    ClipOutputs(outputs);
  }
  // Adds up the steps of the parts, so each of them keeps its own resolution, and caps the result
  // at 65536.
  int SampleSteps() const override {
    int steps = 2;
    for (const auto& f : functions_) steps += f->SampleSteps();
    return std::min(steps, 1 << 16);
  }

 private:
  std::vector<TPDFFunctionPtr> functions_;
  std::vector<double> bounds_, encode_;
};

// ---- Type 4: PostScript calculator ---------------------------------------

enum class TCalcOp : std::uint8_t {
  Push,
  JumpIfFalse,
  Jump,
  End,
  Add,
  Sub,
  Mul,
  Div,
  Idiv,
  Mod,
  Neg,
  Abs,
  Ceiling,
  Floor,
  Truncate,
  Round,
  Cvi,
  Cvr,
  Sqrt,
  Ln,
  Log,
  Exp,
  Sin,
  Cos,
  Atan,
  Eq,
  Ne,
  Gt,
  Ge,
  Lt,
  Le,
  And,
  Or,
  Xor,
  Not,
  Bitshift,
  True,
  False,
  Pop,
  Exch,
  Dup,
  Copy,
  Index,
  Roll,
};

// One step of a compiled program. The target is an index into the instruction list it stands in;
// while a procedure is held apart, that list is the procedure's own, and AppendShifted corrects
// the index on insertion.
struct TCalcInstr {
  TCalcOp Op = TCalcOp::End;
  double Value = 0;    // Push: the number
  std::size_t To = 0;  // jumps: the target
};

// Leaves op unchanged and returns false for an unknown token. The words if and ifelse are absent
// from the table, because CompileBlock turns them into jumps before it gets here.
bool LookupOperator(std::string_view token, TCalcOp& op) {
  static constexpr std::pair<std::string_view, TCalcOp> kOps[] = {
      {"add", TCalcOp::Add},
      {"sub", TCalcOp::Sub},
      {"mul", TCalcOp::Mul},
      {"div", TCalcOp::Div},
      {"idiv", TCalcOp::Idiv},
      {"mod", TCalcOp::Mod},
      {"neg", TCalcOp::Neg},
      {"abs", TCalcOp::Abs},
      {"ceiling", TCalcOp::Ceiling},
      {"floor", TCalcOp::Floor},
      {"truncate", TCalcOp::Truncate},
      {"round", TCalcOp::Round},
      {"cvi", TCalcOp::Cvi},
      {"cvr", TCalcOp::Cvr},
      {"sqrt", TCalcOp::Sqrt},
      {"ln", TCalcOp::Ln},
      {"log", TCalcOp::Log},
      {"exp", TCalcOp::Exp},
      {"sin", TCalcOp::Sin},
      {"cos", TCalcOp::Cos},
      {"atan", TCalcOp::Atan},
      {"eq", TCalcOp::Eq},
      {"ne", TCalcOp::Ne},
      {"gt", TCalcOp::Gt},
      {"ge", TCalcOp::Ge},
      {"lt", TCalcOp::Lt},
      {"le", TCalcOp::Le},
      {"and", TCalcOp::And},
      {"or", TCalcOp::Or},
      {"xor", TCalcOp::Xor},
      {"not", TCalcOp::Not},
      {"bitshift", TCalcOp::Bitshift},
      {"true", TCalcOp::True},
      {"false", TCalcOp::False},
      {"pop", TCalcOp::Pop},
      {"exch", TCalcOp::Exch},
      {"dup", TCalcOp::Dup},
      {"copy", TCalcOp::Copy},
      {"index", TCalcOp::Index},
      {"roll", TCalcOp::Roll},
  };
  for (const auto& [name, value] : kOps)
    if (name == token) {
      op = value;
      return true;
    }
  return false;
}

class TCalculatorFunction final : public TPDFFunction {
 public:
  // The output count must come from the Range, as the program itself does not state how many
  // results it leaves. The text between the first and the last brace is compiled as depth 0, where
  // the end of the text closes the block.
  bool Read(TPDFStream& stream) {
    if (outputs_ < 1 || outputs_ > kMaxColorComponents || InputCount() > kMaxColorComponents) return false;
    std::string text = stream.Decode();
    if (text.size() > kMaxCalculatorCodeBytes) return false;
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    text_ = text.substr(open + 1, close - open - 1);
    pos_ = 0;
    // The size is tested once more at the end, because CompileBlock looks at it only before each
    // token and the last procedure inserted may have passed the limit.
    return CompileBlock(code_, 0) && code_.size() <= kMaxCalculatorOps;
  }

  // Runs the program on a stack that starts with the inputs, the last one on top. Popping an empty
  // stack gives 0 and the program goes on, but overflow and bad operands of the stack operators
  // set failed and end it. The outputs are then taken from whatever the stack holds.
  void Evaluate(const double* inputs, double* outputs) const override {
    // Booleans are stored as 1 or 0 with the flag set. The flag lets and, or, xor and not choose
    // between logic and bit operations.
    struct TValue {
      double V;
      bool Bool;
    };
    TValue stack[kMaxCalculatorStack];
    int top = 0;
    bool failed = false;
    auto push = [&](double v, bool b = false) {
      if (top >= kMaxCalculatorStack) {
        failed = true;
        return;
      }
      // Infinity and NaN become 0 here, so the operators can count on finite operands and toInt
      // never sees NaN.
      stack[top++] = {std::isfinite(v) ? v : 0.0, b};
    };
    auto pop = [&]() -> TValue { return top > 0 ? stack[--top] : TValue{0, false}; };
    // Rounds to the nearest integer. The limits lie well inside 64 bits, so the cast is defined,
    // and a quotient such as the smallest integer divided by -1 cannot overflow.
    auto toInt = [](double v) -> std::int64_t {
      return static_cast<std::int64_t>(std::clamp(std::nearbyint(v), -9.0e15, 9.0e15));
    };
    for (int i = 0; i < InputCount(); ++i) push(inputs[i]);
    std::size_t pc = 0;
    int steps = 0;
    // Compiled jumps only lead forward, so a program cannot loop; the step count is a further
    // bound on the work.
    while (!failed && pc < code_.size() && ++steps <= kMaxCalculatorSteps) {
      const TCalcInstr& in = code_[pc++];
      switch (in.Op) {
        case TCalcOp::Push:
          push(in.Value);
          break;
        case TCalcOp::JumpIfFalse:
          if (pop().V == 0) pc = in.To;
          break;
        case TCalcOp::Jump:
          pc = in.To;
          break;
        case TCalcOp::End:
          // Reuses the failure flag to leave the loop. The values already on the stack still
          // become the outputs.
          failed = true;
          break;
        case TCalcOp::Add: {
          const double b = pop().V, a = pop().V;
          push(a + b);
          break;
        }
        case TCalcOp::Sub: {
          // The declarators run from left to right, so b is the top of the stack and a the value
          // below it: 3 5 sub gives -2. Swapping them would reverse the operands of the operators
          // that depend on order.
          const double b = pop().V, a = pop().V;
          push(a - b);
          break;
        }
        case TCalcOp::Mul: {
          const double b = pop().V, a = pop().V;
          push(a * b);
          break;
        }
        case TCalcOp::Div: {
          const double b = pop().V, a = pop().V;
          push(b == 0 ? 0 : a / b);
          break;
        }
        case TCalcOp::Idiv: {
          const std::int64_t b = toInt(pop().V), a = toInt(pop().V);
          // Integer division drops the fraction toward zero and the remainder in mod keeps the
          // sign of a: -7 and 2 give -3 and -1.
          push(b == 0 ? 0 : static_cast<double>(a / b));
          break;
        }
        case TCalcOp::Mod: {
          const std::int64_t b = toInt(pop().V), a = toInt(pop().V);
          push(b == 0 ? 0 : static_cast<double>(a % b));
          break;
        }
        case TCalcOp::Neg:
          push(-pop().V);
          break;
        case TCalcOp::Abs:
          push(std::fabs(pop().V));
          break;
        case TCalcOp::Ceiling:
          push(std::ceil(pop().V));
          break;
        case TCalcOp::Floor:
          push(std::floor(pop().V));
          break;
        case TCalcOp::Truncate:
          push(std::trunc(pop().V));
          break;
        case TCalcOp::Round:
          push(std::floor(pop().V + 0.5));
          break;  // halves go up, as in PostScript
        case TCalcOp::Cvi:
          push(std::trunc(pop().V));
          break;
        case TCalcOp::Cvr:
          push(pop().V);
          break;
        case TCalcOp::Sqrt: {
          const double a = pop().V;
          push(a < 0 ? 0 : std::sqrt(a));
          break;
        }
        case TCalcOp::Ln: {
          const double a = pop().V;
          push(a <= 0 ? 0 : std::log(a));
          break;
        }
        case TCalcOp::Log: {
          const double a = pop().V;
          push(a <= 0 ? 0 : std::log10(a));
          break;
        }
        case TCalcOp::Exp: {
          // The exponent is on top: 9 0.5 exp gives 3. A result that is not finite, such as 0 to
          // the power -1, is pushed as 0.
          const double e = pop().V, b = pop().V;
          push(std::pow(b, e));
          break;
        }
        case TCalcOp::Sin:
          push(std::sin(pop().V * M_PI / 180));
          break;
        case TCalcOp::Cos:
          push(std::cos(pop().V * M_PI / 180));
          break;
        case TCalcOp::Atan: {
          // The denominator is on top. Angles are in degrees, and the negative half of atan2 is
          // moved up by a full turn, so -1 0 atan gives 270 and not -90.
          const double den = pop().V, num = pop().V;
          double a = (num == 0 && den == 0) ? 0 : std::atan2(num, den) * 180 / M_PI;
          if (a < 0) a += 360;
          push(a);
          break;
        }
        case TCalcOp::Eq: {
          const double b = pop().V, a = pop().V;
          // Comparisons look only at the numbers, so true equals 1. Their result carries the
          // boolean flag, which makes a following and or not work as logic.
          push(a == b, true);
          break;
        }
        case TCalcOp::Ne: {
          const double b = pop().V, a = pop().V;
          push(a != b, true);
          break;
        }
        case TCalcOp::Gt: {
          const double b = pop().V, a = pop().V;
          push(a > b, true);
          break;
        }
        case TCalcOp::Ge: {
          const double b = pop().V, a = pop().V;
          push(a >= b, true);
          break;
        }
        case TCalcOp::Lt: {
          const double b = pop().V, a = pop().V;
          push(a < b, true);
          break;
        }
        case TCalcOp::Le: {
          const double b = pop().V, a = pop().V;
          push(a <= b, true);
          break;
        }
        case TCalcOp::And:
        case TCalcOp::Or:
        case TCalcOp::Xor: {
          const TValue b = pop(), a = pop();
          // Logic applies only when both operands are booleans. Otherwise both are taken as
          // integers: 12 and 10 give 8 for and, 14 for or, and 6 for xor. A boolean mixed with a
          // number counts as 1 or 0.
          if (a.Bool && b.Bool) {
            const bool x = a.V != 0, y = b.V != 0;
            push(in.Op == TCalcOp::And ? (x && y) : in.Op == TCalcOp::Or ? (x || y) : (x != y), true);
          } else {
            const std::int64_t x = toInt(a.V), y = toInt(b.V);
            push(static_cast<double>(in.Op == TCalcOp::And  ? (x & y)
                                     : in.Op == TCalcOp::Or ? (x | y)
                                                            : (x ^ y)));
          }
          break;
        }
        case TCalcOp::Not: {
          // A boolean is inverted; a number has all its bits flipped, so 52 gives -53.
          const TValue a = pop();
          if (a.Bool)
            push(a.V == 0, true);
          else
            push(static_cast<double>(~toInt(a.V)));
          break;
        }
        case TCalcOp::Bitshift: {
          const std::int64_t shift = toInt(pop().V);
          // PostScript integers are 32-bit.
          const auto value = static_cast<std::uint32_t>(
              static_cast<std::int32_t>(std::clamp<std::int64_t>(toInt(pop().V), INT32_MIN, INT32_MAX)));
          // Works on unsigned bits, where shifting is defined for negative values too and a right
          // shift brings in zeros. 7 shifted by 3 gives 56, and 142 by -3 gives 17. Shifts of 32
          // or more either way leave r at 0, as C++ does not define them.
          std::uint32_t r = 0;
          if (shift >= 0 && shift < 32)
            r = value << shift;
          else if (shift < 0 && shift > -32)
            r = value >> (-shift);
          push(static_cast<double>(static_cast<std::int32_t>(r)));
          break;
        }
        case TCalcOp::True:
          push(1, true);
          break;
        case TCalcOp::False:
          push(0, true);
          break;
        case TCalcOp::Pop:
          pop();
          break;
        case TCalcOp::Exch:
          if (top >= 2)
            std::swap(stack[top - 1], stack[top - 2]);
          else
            failed = true;
          break;
        case TCalcOp::Dup:
          if (top >= 1)
            push(stack[top - 1].V, stack[top - 1].Bool);
          else
            failed = true;
          break;
        case TCalcOp::Copy: {
          const std::int64_t n = toInt(pop().V);
          // Tested after the count itself has been popped, so top counts only the values that can
          // be copied. With 1 2 3 on the stack, 2 copy gives 1 2 3 2 3.
          if (n < 0 || n > top || top + n > kMaxCalculatorStack) {
            failed = true;
            break;
          }
          for (std::int64_t k = 0; k < n; ++k) stack[top + k] = stack[top - n + k];
          top += static_cast<int>(n);
          break;
        }
        case TCalcOp::Index: {
          const std::int64_t n = toInt(pop().V);
          // Position 0 is the top of the stack, so n must stay below top: with 5 6 7 on the stack,
          // 2 index pushes 5.
          if (n < 0 || n >= top) {
            failed = true;
            break;
          }
          const TValue v = stack[top - 1 - n];
          push(v.V, v.Bool);
          break;
        }
        case TCalcOp::Roll: {
          std::int64_t j = toInt(pop().V);
          const std::int64_t n = toInt(pop().V);
          if (n < 0 || n > top) {
            failed = true;
            break;
          }
          // Ends the operator before the modulo below, which would divide by zero.
          if (n == 0) break;
          // Brings j into 0 to n - 1, so negative rolls become positive ones: with n = 3, -1 acts
          // as 2. On 1 2 3, rolling three values by 1 gives 3 1 2 and by -1 gives 2 3 1.
          j %= n;
          if (j < 0) j += n;
          // Rolling by j moves the top j items below the other n - j.
          std::rotate(stack + top - n, stack + top - j, stack + top);
          break;
        }
      }
    }
    // The last output is on top of the stack, hence the backward loop. Surplus values below are
    // ignored; if there are too few, the first outputs become 0.
    for (int j = outputs_ - 1; j >= 0; --j) outputs[j] = pop().V;
    ClipOutputs(outputs);
  }

 private:
  // Next token: "{", "}" or a run up to white space or a brace; empty at
  // the end.
  std::string_view NextToken() {
    auto space = [](char c) {
      return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    };
    while (pos_ < text_.size() && space(text_[pos_])) ++pos_;
    if (pos_ >= text_.size()) return {};
    const std::size_t start = pos_;
    // The views returned point into text_, which must stay unchanged while compiling. A brace is a
    // token of its own even without white space around it.
    if (text_[pos_] == '{' || text_[pos_] == '}') return std::string_view(text_).substr(pos_++, 1);
    while (pos_ < text_.size() && !space(text_[pos_]) && text_[pos_] != '{' && text_[pos_] != '}') ++pos_;
    return std::string_view(text_).substr(start, pos_ - start);
  }

  // Compiles tokens up to the matching "}" (or the end at depth 0) onto
  // out. Procedures are held until the if or ifelse that takes them.
  bool CompileBlock(std::vector<TCalcInstr>& out, int depth) {
    if (depth > kMaxColorNesting * 4) return false;
    std::vector<std::vector<TCalcInstr>> pending;
    for (;;) {
      if (out.size() > kMaxCalculatorOps) return false;
      const std::string_view token = NextToken();
      // The end of the text is valid only at depth 0 and a closing brace only below it, so
      // unbalanced braces fail. A procedure still waiting for its if or ifelse fails in both
      // cases.
      if (token.empty()) return depth == 0 && pending.empty();
      if (token == "}") return depth > 0 && pending.empty();
      if (token == "{") {
        if (pending.size() >= 2) return false;
        pending.emplace_back();
        if (!CompileBlock(pending.back(), depth + 1)) return false;
        continue;
      }
      if (token == "if" || token == "ifelse") {
        const bool isElse = token == "ifelse";
        if (pending.size() != (isElse ? 2u : 1u)) return false;
        // The procedures follow the test directly: a conditional jump, the first procedure and,
        // for ifelse, a jump over the second. With one instruction in each and an empty list, the
        // layout is 0 JumpIfFalse to 3, 1 first, 2 Jump to 4, 3 second. Targets are filled in once
        // the code before them has been placed.
        const std::size_t branch = out.size();
        out.push_back({TCalcOp::JumpIfFalse});
        AppendShifted(out, pending[0]);
        if (isElse) {
          const std::size_t skip = out.size();
          out.push_back({TCalcOp::Jump});
          out[branch].To = out.size();
          AppendShifted(out, pending[1]);
          out[skip].To = out.size();
        } else {
          out[branch].To = out.size();
        }
        pending.clear();
        continue;
      }
      if (!pending.empty()) return false;  // a procedure not used by if/ifelse
      TCalcOp op;
      if (LookupOperator(token, op)) {
        out.push_back({op});
        continue;
      }
      const std::string number(token);
      char* end = nullptr;
      const double v = std::strtod(number.c_str(), &end);
      // The whole token must be a number, so 1x is refused, and isfinite keeps out the inf and nan
      // that strtod accepts.
      if (end != nullptr && *end == '\0' && std::isfinite(v)) {
        out.push_back({TCalcOp::Push, v});
      } else {
        // Compiling still succeeds, so an unknown word in a branch that is not taken has no
        // effect.
        out.push_back({TCalcOp::End});  // an unknown operator ends the program where it stands
      }
    }
  }

  // Appends a procedure compiled on its own, moving its jump targets.
  static void AppendShifted(std::vector<TCalcInstr>& out, const std::vector<TCalcInstr>& proc) {
    // Taken before anything is appended: it is the place where the procedure's instruction 0 will
    // stand, and hence the distance its targets move. A target of 3 in a procedure placed at 10
    // becomes 13.
    const std::size_t offset = out.size();
    for (TCalcInstr in : proc) {
      if (in.Op == TCalcOp::Jump || in.Op == TCalcOp::JumpIfFalse) in.To += offset;
      out.push_back(in);
    }
  }

  std::string text_;
  std::size_t pos_ = 0;
  std::vector<TCalcInstr> code_;
};

}  // namespace

// Must run before the Read of the class. A lone last number in either array is dropped, so both
// consist of whole pairs. The Domain is required; without a Range the output count is 0, which
// types 2 and 3 replace by their own and types 0 and 4 refuse.
bool TPDFFunction::ReadCommon(TPDFDocument& document, TPDFDictionary& dict) {
  domain_ = Numbers(document, dict.Lookup("Domain"));
  range_ = Numbers(document, dict.Lookup("Range"));
  if (domain_.size() % 2 != 0) domain_.pop_back();
  if (range_.size() % 2 != 0) range_.pop_back();
  outputs_ = static_cast<int>(range_.size() / 2);
  return !domain_.empty() && InputCount() <= kMaxColorComponents && outputs_ <= kMaxColorComponents;
}

// Accepts a dictionary or a stream and gives nullptr for anything it cannot read. Types 0 and 4
// need the stream, as their samples or program are its data. The depth is shared with the colour
// spaces: ReadTint passes its own on, so the nesting of both counts toward one limit.
TPDFFunctionPtr CreateFunction(TPDFDocument& document, TPDFObject* object, int depth) {
  if (depth > kMaxColorNesting) return nullptr;
  TPDFObject* value = document.Resolve(object);
  auto* stream = As<TPDFStream>(value);
  TPDFDictionary* dict = stream != nullptr ? stream->Dictionary() : As<TPDFDictionary>(value);
  if (dict == nullptr) return nullptr;
  auto* typeValue = document.ResolveAs<TPDFNumeric>(dict->Lookup("FunctionType"));
  if (typeValue == nullptr) return nullptr;
  const auto type = typeValue->AsInteger();

  switch (type) {
    case 0: {
      auto f = std::make_shared<TSampledFunction>();
      if (stream == nullptr || !f->ReadCommon(document, *dict) || !f->Read(document, *stream)) return nullptr;
      return f;
    }
    case 2: {
      auto f = std::make_shared<TExponentialFunction>();
      if (!f->ReadCommon(document, *dict) || !f->Read(document, *dict)) return nullptr;
      return f;
    }
    case 3: {
      auto f = std::make_shared<TStitchingFunction>();
      if (!f->ReadCommon(document, *dict) || !f->Read(document, *dict, depth)) return nullptr;
      return f;
    }
    case 4: {
      auto f = std::make_shared<TCalculatorFunction>();
      if (stream == nullptr || !f->ReadCommon(document, *dict) || !f->Read(*stream)) return nullptr;
      return f;
    }
    default:
      return nullptr;
  }
}

}  // namespace leafcutter::engine::render
