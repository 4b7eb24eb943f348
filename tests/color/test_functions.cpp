// PDF functions: calculator operators, sampled interpolation, exponential
// and stitching functions, and hostile definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/render/color/PDFFunction.h"
#include "tests/color/ColorTestSupport.h"
#include "tests/objects/PdfFixture.h"

using namespace leafcutter::engine;
using namespace leafcutter::engine::render;
using leafcutter::testing::ObjectMaker;

namespace {

// A calculator function of n inputs and m outputs with wide ranges.
TPDFFunctionPtr Calculator(ObjectMaker& maker, const std::string& program, int inputs = 1, int outputs = 1) {
  // The number of pairs sets how many inputs and outputs the function has: two inputs give "-1000
  // 1000 -1000 1000 ". The limits are wide so that clipping does not alter the results under test.
  std::string domain, range;
  for (int i = 0; i < inputs; ++i) domain += "-1000 1000 ";
  for (int i = 0; i < outputs; ++i) range += "-100000 100000 ";
  auto* stream =
      maker.Stream("<< /FunctionType 4 /Domain [" + domain + "] /Range [" + range + "] >>", program);
  return CreateFunction(maker.Document(), stream);
}

// In is pushed in order, so its last value is on top of the stack when the program starts. Out
// lists the final stack from bottom to top, and the lengths of both set the function's input and
// output counts.
struct CalcCase {
  const char* Program;
  std::vector<double> In;
  std::vector<double> Out;
};

TEST(Calculator, EveryOperatorGivesThePostScriptResult) {
  // Some rows pin down less obvious rules. idiv truncates toward zero (-7 by 2 is -3) and mod
  // takes the sign of the dividend. round sends halves upward, so -2.5 becomes -2, and atan
  // answers in degrees from 0 to 360. not works on bits for numbers (5 gives -6) but logically on
  // the result of a comparison, so the two kinds must be told apart. Booleans left on the stack
  // come out as 1 or 0.
  const CalcCase cases[] = {
      {"{ add }", {2, 3}, {5}},
      {"{ sub }", {2, 3}, {-1}},
      {"{ mul }", {2, 3}, {6}},
      {"{ div }", {3, 2}, {1.5}},
      {"{ idiv }", {7, 2}, {3}},
      {"{ idiv }", {-7, 2}, {-3}},
      {"{ mod }", {7, 3}, {1}},
      {"{ mod }", {-7, 3}, {-1}},
      {"{ neg }", {2}, {-2}},
      {"{ abs }", {-2.5}, {2.5}},
      {"{ ceiling }", {1.2}, {2}},
      {"{ floor }", {-1.2}, {-2}},
      {"{ truncate }", {-1.7}, {-1}},
      {"{ round }", {2.5}, {3}},
      {"{ round }", {-2.5}, {-2}},
      {"{ cvi }", {2.7}, {2}},
      {"{ cvi }", {-2.7}, {-2}},
      {"{ cvr }", {2.5}, {2.5}},
      {"{ sqrt }", {16}, {4}},
      {"{ ln }", {1}, {0}},
      {"{ log }", {100}, {2}},
      {"{ exp }", {2, 10}, {1024}},
      {"{ sin }", {90}, {1}},
      {"{ cos }", {180}, {-1}},
      {"{ atan }", {1, 1}, {45}},
      {"{ atan }", {-1, 0}, {270}},
      {"{ eq }", {2, 2}, {1}},
      {"{ ne }", {2, 2}, {0}},
      {"{ gt }", {3, 2}, {1}},
      {"{ ge }", {2, 2}, {1}},
      {"{ lt }", {3, 2}, {0}},
      {"{ le }", {2, 3}, {1}},
      {"{ and }", {12, 10}, {8}},
      {"{ or }", {12, 10}, {14}},
      {"{ xor }", {12, 10}, {6}},
      {"{ not }", {5}, {-6}},
      {"{ 0 gt not }", {5}, {0}},
      {"{ 0 gt not }", {-5}, {1}},
      {"{ 0 gt exch 0 lt and }", {-1, 1}, {1}},
      {"{ 3 bitshift }", {1}, {8}},
      {"{ -1 bitshift }", {8}, {4}},
      {"{ pop true }", {0}, {1}},
      {"{ pop false }", {0}, {0}},
      {"{ pop }", {1, 2}, {1}},
      {"{ exch }", {1, 2}, {2, 1}},
      {"{ dup }", {4}, {4, 4}},
      {"{ 2 copy }", {1, 2}, {1, 2, 1, 2}},
      {"{ 1 index }", {1, 2}, {1, 2, 1}},
      {"{ 3 1 roll }", {1, 2, 3}, {3, 1, 2}},
      {"{ 3 -1 roll }", {1, 2, 3}, {2, 3, 1}},
      {"{ 0.5 gt { 10 } if }", {0.7}, {10}},
      {"{ 0.5 gt { 10 } { 20 } ifelse }", {0.2}, {20}},
      {"{ dup 0.5 gt { 0.25 gt { 1 } { 2 } ifelse } { pop 3 } ifelse }", {0.7}, {1}},
      {"{ dup 0.5 gt { 0.25 gt { 1 } { 2 } ifelse } { pop 3 } ifelse }", {0.1}, {3}},
  };
  for (const auto& c : cases) {
    ObjectMaker maker;
    auto f = Calculator(maker, c.Program, static_cast<int>(c.In.size()), static_cast<int>(c.Out.size()));
    ASSERT_NE(f, nullptr) << c.Program;
    std::vector<double> out(c.Out.size());
    f->Evaluate(c.In.data(), out.data());
    // The tolerance is for operators such as sin, log and atan, whose floating-point results may
    // miss the exact value by a tiny amount.
    for (std::size_t i = 0; i < out.size(); ++i)
      EXPECT_NEAR(out[i], c.Out[i], 1e-9) << c.Program << " output " << i;
  }
}

TEST(Calculator, OutputsAreClippedToTheRange) {
  ObjectMaker maker;
  auto* stream =
      maker.Stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1] >>", "{ dup 5 mul exch -3 mul }");
  auto f = CreateFunction(maker.Document(), stream);
  ASSERT_NE(f, nullptr);
  // With 0.5 the program leaves 0.5 * 5 = 2.5 and 0.5 * -3 = -1.5. Each output is limited by its
  // own /Range pair, giving 1 and 0, so both the upper and the lower bound are exercised.
  const double in = 0.5;
  double out[2];
  f->Evaluate(&in, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);
}

TEST(Calculator, HostileProgramsStayBounded) {
  // Each of these must either be refused or evaluate without harm.
  std::string deep(5000, '{');
  // A thousand pushes with nothing consumed test the limit of the operand stack, just as the 5000
  // open braces test the nesting depth of the parser.
  std::string pushes = "{";
  for (int i = 0; i < 1000; ++i) pushes += " 1";
  pushes += " }";
  // The list covers unbalanced braces, procedures without their operator, operators short of
  // operands, results that are infinite or undefined, stack counts out of range, an extreme shift,
  // and very long input.
  const std::string programs[] = {
      "",
      "{",
      "}",
      "{ { 1 } }",
      "{ if }",
      "{ { 1 } { 2 } { 3 } ifelse }",
      "{ 1 0 div }",
      "{ -1 sqrt }",
      "{ 0 ln }",
      "{ 100 copy }",
      "{ -5 index }",
      "{ 5 2 roll }",
      "{ 1e308 dup mul }",
      "{ foo 7 }",
      "{ 1 2000 bitshift }",
      deep,
      pushes,
      std::string(200000, ' '),
  };
  for (const auto& program : programs) {
    ObjectMaker maker;
    auto f = Calculator(maker, program);
    // Refusing the program is a valid outcome, so only functions that were created go on to be
    // evaluated.
    if (f == nullptr) continue;
    const double in = 0.5;
    double out = -1;
    f->Evaluate(&in, &out);
    // Division by zero, the root of a negative number and 1e308 squared would give infinity or NaN
    // in plain arithmetic. Neither may reach the caller. The message shows only the first 40
    // characters because some programs are thousands long.
    EXPECT_TRUE(std::isfinite(out)) << program.substr(0, 40);
  }
}

TEST(Calculator, UnknownOperatorEndsTheProgramThere) {
  ObjectMaker maker;
  // Only "2 mul" runs, so 3 becomes 6. Skipping just the unknown word and carrying on would give
  // 106.
  auto f = Calculator(maker, "{ 2 mul frobnicate 100 add }");
  ASSERT_NE(f, nullptr);
  const double in = 3;
  double out = 0;
  f->Evaluate(&in, &out);
  EXPECT_EQ(out, 6);
}

TEST(Sampled, InterpolatesLinearlyInOneDimension) {
  ObjectMaker maker;
  // Three 8-bit samples 0, 255, 51 over [0 1]; Decode maps to 0..1.
  auto* stream = maker.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8 >>",
                              std::string("\x00\xff\x33", 3));
  auto f = CreateFunction(maker.Document(), stream);
  ASSERT_NE(f, nullptr);
  // Three samples put x on positions 0 to 2. For x = 0.75 the position is 1.5, halfway between 255
  // and 51, and 153 / 255 = 0.6. The inputs -3 and 7 are clipped to the domain ends first, so they
  // give the first and the last sample.
  const std::pair<double, double> cases[] = {{0, 0},   {0.25, 0.5}, {0.5, 1}, {0.75, 0.6},
                                             {1, 0.2}, {-3, 0},     {7, 0.2}};
  for (auto [x, y] : cases) {
    double out = -1;
    f->Evaluate(&x, &out);
    EXPECT_NEAR(out, y, 1e-9) << x;
  }
}

TEST(Sampled, InterpolatesBilinearlyWithEncodeAndDecode) {
  ObjectMaker maker;
  // 2 x 2 table of 4-bit samples (first input varies fastest): 0 15 / 15 0.
  auto* stream = maker.Stream(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 10] /Size [2 2] /BitsPerSample 4 /Decode [0 10] >>",
      std::string("\x0f\xf0", 2));
  auto f = CreateFunction(maker.Document(), stream);
  ASSERT_NE(f, nullptr);
  // At (0.25, 0.5) the first row interpolates to 3.75 and the second to 11.25. Their mean is 7.5,
  // and /Decode maps 7.5 of 15 to 5 of 10. The asymmetric point (0.25, 0) gives 3.75 of 15, which
  // is 2.5.
  struct {
    double X, Y, Out;
  } cases[] = {{0, 0, 0}, {1, 0, 10}, {0, 1, 10}, {1, 1, 0}, {0.5, 0.5, 5}, {0.25, 0, 2.5}, {0.25, 0.5, 5}};
  for (auto c : cases) {
    const double in[2] = {c.X, c.Y};
    double out = -1;
    f->Evaluate(in, &out);
    EXPECT_NEAR(out, c.Out, 1e-9) << c.X << "," << c.Y;
  }
  // /Encode reversing the first input mirrors the table.
  auto* mirrored = maker.Stream(
      "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 10] /Size [2 2] /BitsPerSample 4 /Decode [0 10] "
      "/Encode [1 0 0 1] >>",
      std::string("\x0f\xf0", 2));
  auto g = CreateFunction(maker.Document(), mirrored);
  ASSERT_NE(g, nullptr);
  // /Encode [1 0] sends a first input of 0 to sample 1, while the second input stays in the first
  // row. The value read is therefore 15, which decodes to 10 where the plain table gives 0.
  const double in[2] = {0, 0};
  double out = -1;
  g->Evaluate(in, &out);
  EXPECT_NEAR(out, 10, 1e-9);
}

TEST(Sampled, ReadsEveryBitWidth) {
  // Two samples per table: 0 and the largest value, so x = 0.5 gives the middle.
  const std::pair<int, std::string> widths[] = {
      {1, std::string("\x40", 1)},
      {2, std::string("\x30", 1)},
      {4, std::string("\x0f", 1)},
      {8, std::string("\x00\xff", 2)},
      {12, std::string("\x00\x0f\xff", 3)},
      {16, std::string("\x00\x00\xff\xff", 4)},
      {24, std::string("\x00\x00\x00\xff\xff\xff", 6)},
      {32, std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8)},
  };
  // Samples are packed from the high bit down with no padding between them. At 12 bits the second
  // sample starts in the middle of a byte, so 000 and fff are stored as 00 0f ff. At 1 bit, hex 40
  // begins with the bits 0 and 1.
  for (const auto& [bits, data] : widths) {
    ObjectMaker maker;
    auto* stream = maker.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample " +
                                    std::to_string(bits) + " >>",
                                data);
    auto f = CreateFunction(maker.Document(), stream);
    ASSERT_NE(f, nullptr) << bits;
    // The end points show that the largest sample is scaled to exactly 1 at each width, and the
    // midpoint shows that both samples were read from the right place.
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.5, 0.5}, {1.0, 1.0}}) {
      double out = -1;
      f->Evaluate(&x, &out);
      EXPECT_NEAR(out, y, 1e-6) << bits << " bits at " << x;
    }
  }
}

TEST(Sampled, RefusesTablesBeyondTheBoundAndReadsShortDataAsZero) {
  ObjectMaker maker;
  // The three sizes multiply to 2^48 samples, declared by a very short dictionary. The empty data
  // is not what causes the refusal, since missing samples are otherwise accepted as zero.
  auto* huge = maker.Stream(
      "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] /BitsPerSample 8 >>",
      "");
  EXPECT_EQ(CreateFunction(maker.Document(), huge), nullptr);
  // Seven is not one of the sample widths that PDF allows, so the table is refused although two
  // bytes of data are present.
  auto* badBits =
      maker.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 7 >>", "ab");
  EXPECT_EQ(CreateFunction(maker.Document(), badBits), nullptr);
  auto* shortData = maker.Stream(
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", std::string("\xff", 1));
  auto f = CreateFunction(maker.Document(), shortData);
  ASSERT_NE(f, nullptr);
  // The table declares four samples but holds one byte. x = 1 selects the last sample, which is
  // absent and reads as 0, whereas the stored first sample would give 1.
  const double x = 1;
  double out = -1;
  f->Evaluate(&x, &out);
  EXPECT_EQ(out, 0);
}

TEST(Exponential, InterpolatesBetweenC0AndC1) {
  ObjectMaker maker;
  auto f = CreateFunction(maker.Document(),
                          maker.Parse("<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 2 >>"));
  ASSERT_NE(f, nullptr);
  // The output count comes from the length of /C0 and /C1. It is asserted before evaluating
  // because out has room for just two values.
  ASSERT_EQ(f->OutputCount(), 2);
  // Each output is C0 + x^N * (C1 - C0). With x^2 = 0.25 the first rises from 0 to 0.25 and the
  // second falls from 1 to 0.75.
  const double x = 0.5;
  double out[2];
  f->Evaluate(&x, out);
  EXPECT_NEAR(out[0], 0.25, 1e-12);
  EXPECT_NEAR(out[1], 0.75, 1e-12);
  // Inputs outside the domain are clipped (no NaN from a negative base).
  auto g = CreateFunction(maker.Document(), maker.Parse("<< /FunctionType 2 /Domain [0 1] /N 0.5 >>"));
  ASSERT_NE(g, nullptr);
  // With no /C0 and /C1 the function runs from 0 to 1. The input -4 is clipped to 0 before the
  // power is taken, so the result is 0, where the square root of -4 would be NaN.
  const double negative = -4;
  double y = -1;
  g->Evaluate(&negative, &y);
  EXPECT_EQ(y, 0);
}

TEST(Stitching, ChoosesTheSubdomainAndMapsThroughEncode) {
  ObjectMaker maker;
  auto f =
      CreateFunction(maker.Document(),
                     maker.Parse("<< /FunctionType 3 /Domain [0 2] /Bounds [1] /Encode [0 1 1 0] /Functions ["
                                 "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
                                 "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>"));
  ASSERT_NE(f, nullptr);
  // Inputs below the bound 1 go to the first function and larger ones to the second, whose /Encode
  // pair [1 0] reverses it. Thus 1.5 is halfway, maps to 0.5 and gives 15, while 2 maps to 0 and
  // gives 10. The input 5 is clipped to 2 and -1 to 0.
  const std::pair<double, double> cases[] = {{0, 0}, {0.5, 0.5}, {1.5, 15}, {2, 10}, {5, 10}, {-1, 0}};
  for (auto [x, y] : cases) {
    double out = -1;
    f->Evaluate(&x, &out);
    EXPECT_NEAR(out, y, 1e-12) << x;
  }
}

TEST(Functions, MalformedDefinitionsAreRefused) {
  ObjectMaker maker;
  // In order: an unknown type, no type, no /Domain, an empty function list, a stitched part that
  // is itself invalid, a sampled function without a stream, and an object that is no function at
  // all. One bad part is enough to refuse the whole stitching function.
  const char* texts[] = {
      "<< /FunctionType 7 /Domain [0 1] >>",
      "<< /Domain [0 1] >>",
      "<< /FunctionType 2 /C0 [0] /C1 [1] >>",
      "<< /FunctionType 3 /Domain [0 1] /Functions [] >>",
      "<< /FunctionType 3 /Domain [0 1] /Functions [ << /FunctionType 9 >> ] >>",
      "<< /FunctionType 0 /Domain [0 1] /Range [0 1] >>",  // a dictionary, not a stream
      "[1 2 3]",
  };
  for (const char* text : texts)
    EXPECT_EQ(CreateFunction(maker.Document(), maker.Parse(text)), nullptr) << text;
}

TEST(Functions, SelfReferencingStitchingStops) {
  // The cycle needs a numbered object that can refer to itself, so a small complete file is built
  // and loaded instead of parsing loose text. The catalog and the empty page tree give the file
  // its basic structure.
  leafcutter::testing::PdfFixture fixture;
  fixture.Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  fixture.Object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // The only entry in /Functions is the object itself, so building the parts without a check for
  // cycles or depth would recurse until the stack ran out.
  fixture.Object(3, "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1] /Functions [3 0 R] >>");
  TPDFDocument document;
  document.LoadFromBytes(fixture.Build(), u"");
  TPDFIndObj* obj = document.FindObject(3);
  // The object must be found first, so that the null result below comes from CreateFunction
  // refusing the cycle and not from a failed load.
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(CreateFunction(document, obj->GetValue()), nullptr);
}

}  // namespace
