// Indirect objects: header search, stream bodies, unloading and reloading.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/ObjectModel.h"
#include "tests/objects/PdfFixture.h"

namespace leafcutter::engine {
namespace {

using leafcutter::testing::FakeDocument;
using leafcutter::testing::PdfFixture;

// A load parses the value into the entry itself, so a second GetValue returns the same pointer
// instead of parsing again. Text() gives the normalised form, with one dictionary entry per line,
// and the value carries the object number and generation. Loading alone leaves IsChanged false.
TEST(ObjectsIndirect, LoadsInPlaceAndMarksIndirect) {
  PdfFixture pdf;
  pdf.Object(1, "<< /Type /Catalog /Pages 2 0 R >>").Object(2, "[ 1 2 3 ]", 3);
  FakeDocument doc(pdf.Build());
  doc.AddAll(pdf);
  TPDFObject* value = doc.Find(1)->GetValue();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Text(), "<<\n/Type /Catalog\n/Pages 2 0 R\n>>\n");
  EXPECT_TRUE(value->Indirect());
  EXPECT_EQ(value->ObjectNumber(), 1);
  EXPECT_EQ(doc.Find(1)->GetValue(), value) << "loaded once";
  TPDFObject* second = doc.Find(2)->GetValue();
  EXPECT_EQ(second->Generation(), 3);
  EXPECT_FALSE(doc.Find(2)->IsChanged());
  std::string text;
  doc.Find(2)->WriteText(text);
  EXPECT_EQ(text, "2 3 obj\n[ 1 2 3 ]\nendobj\n");
}

struct HeaderCase {
  const char* name;
  std::ptrdiff_t shift;  // added to the true offset
  const char* prefix;    // bytes written before the header
  bool found;
};

// Each case hands the loader an offset that is off by shift and expects it to look a little way in
// both directions. The header "5 0 obj" has its 'b' at +5, so the search has to step back there,
// while +8 is already on "(five)" and is lost. At -12 the 11-byte prefix lies between, so "99 0
// obj" is met first and the object counts as missing.
TEST(ObjectsIndirect, HeaderSearchAroundAWrongOffset) {
  const HeaderCase cases[] = {
      {"exact", 0, "", true},
      {"at the end-of-line before", -1, "", true},
      {"inside the previous endobj", -4, "", true},
      {"five bytes after", 5, "", true},
      {"six bytes before", -6, "", true},
      {"other numbers in between, far away", -12, "% 99 0 obj\n", false},
      {"past the header", 8, "", false},
  };
  for (const HeaderCase& c : cases) {
    PdfFixture pdf;
    pdf.Object(1, "(first)").Raw(c.prefix).Mark(5).Raw("5 0 obj\n(five)\nendobj\n");
    std::size_t truth = pdf.Offset(5);
    FakeDocument doc(pdf.Build());
    // The addition is done in signed arithmetic because shift may be negative. Object 1 takes up
    // more than 12 bytes ahead of the header, so the sum can't drop below zero.
    TPDFIndObj& obj = doc.Add(5, 0, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(truth) + c.shift));
    TPDFObject* value = obj.GetValue();
    // Even a failed search yields a value: a null object, with Missing() telling it apart from an
    // object that was found. Callers get no null pointer here.
    ASSERT_NE(value, nullptr) << c.name;
    EXPECT_EQ(obj.Missing(), !c.found) << c.name;
    EXPECT_EQ(value->Text(), c.found ? "(five)" : "null") << c.name;
  }
}

// Number, generation and the whole keyword must all match. The first four images each break one of
// these: generation 1, number 8, "objx" and "ob".
TEST(ObjectsIndirect, HeaderNeedsMatchingNumbersAndKeyword) {
  const char* images[] = {"7 1 obj (x) endobj", "8 0 obj (x) endobj", "7 0 objx (x) endobj",
                          "7 0 ob (x) endobj"};
  for (const char* image : images) {
    FakeDocument doc(image);
    TPDFIndObj& obj = doc.Add(7, 0, 0);
    EXPECT_TRUE(As<TPDFNull>(obj.GetValue()) != nullptr) << image;
    EXPECT_TRUE(obj.Missing()) << image;
  }
  // The keyword needs no white space after it. A delimiter such as "(", "<<", "[" or "/" ends it,
  // and so does the end of the text, where the header counts as found although no value follows.
  for (const char* image : {"7 0 obj(x)", "7 0 obj<<>>", "7 0 obj[1]", "7 0 obj/N", "7 0 obj"}) {
    FakeDocument doc(image);
    TPDFIndObj& obj = doc.Add(7, 0, 0);
    obj.GetValue();
    EXPECT_FALSE(obj.Missing()) << image;
  }
}

// When isStream is false the value must still be the dictionary, and body is not looked at. The
// strings are std::string so that a body may hold a zero byte.
struct StreamCase {
  const char* name;
  std::string object;  // text after "1 0 obj\n"
  bool isStream;
  std::string body;
};

TEST(ObjectsIndirect, StreamRuleDelimitsBodies) {
  // The first "endstream" before "endobj" decides where a body ends, and white space just before
  // it is dropped. A /Length of 10 for "Hello" is therefore corrected to 5, and even the accurate
  // 14 of "ab endstream c" gives way to "ab". With no "endstream" ahead of "endobj", or no line
  // end after "stream", only the dictionary remains. The binary case passes its size, 45, because
  // a plain literal would stop at the zero byte.
  const StreamCase cases[] = {
      {"exact length", "<< /Length 5 >>\nstream\nHello\nendstream\nendobj\n", true, "Hello"},
      {"CR LF after keyword", "<< /Length 5 >>stream\r\nHello\r\nendstream\nendobj\n", true, "Hello"},
      {"pad before end-of-line", "<< /Length 5 >>\nstream \t\nHello  endstream\nendobj\n", true, "Hello"},
      {"length 5 too large", "<< /Length 10 >>\nstream\nHello\nendstream\nendobj\n", true, "Hello"},
      {"length too small", "<< /Length 2 >>\nstream\nHello\r\nendstream\nendobj\n", true, "Hello"},
      {"length beyond the file", "<< /Length 9999 >>\nstream\nHello\nendstream\nendobj\n", true, "Hello"},
      {"body holds endstream", "<< /Length 14 >>\nstream\nab endstream c\nendstream\nendobj\n", true, "ab"},
      {"no endstream before endobj", "<< /Length 99 >>\nstream\nHello\nendobj\n1 0 obj endstream", false, ""},
      {"exact length without endstream", "<< /Length 5 >>\nstream\nHelloXXXXXX\nendobj\n", false, ""},
      {"length not a number", "<< /Length /Five >>\nstream\nHello\nendstream\nendobj\n", true, "Hello"},
      {"no end-of-line after stream", "<< /Length 5 >>\nstream Hello\nendstream\nendobj\n", false, ""},
      {"endobj before stream", "<< /Length 5 >>\nendobj\nstream\nHello\nendstream\n", false, ""},
      {"empty body", "<< /Length 0 >>\nstream\n\nendstream\nendobj\n", true, ""},
      {"binary body", std::string("<< /Length 4 >>\nstream\n\0\r\n\xFF\nendstream\nendobj\n", 45), true,
       std::string("\0\r\n\xFF", 4)},
  };
  for (const StreamCase& c : cases) {
    std::string image = "1 0 obj\n" + c.object;
    FakeDocument doc(image);
    TPDFIndObj& obj = doc.Add(1, 0, 0);
    TPDFObject* value = obj.GetValue();
    ASSERT_NE(value, nullptr) << c.name;
    auto* stream = As<TPDFStream>(value);
    EXPECT_EQ(stream != nullptr, c.isStream) << c.name;
    if (stream == nullptr) {
      EXPECT_NE(As<TPDFDictionary>(value), nullptr) << c.name;
      continue;
    }
    EXPECT_EQ(stream->RawData(), c.body) << c.name;
    // The loaded dictionary states the real body size, whatever the file said: 9999 and /Five both
    // become 5. The default of -1 would expose an entry that was dropped, even for the empty body.
    EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), static_cast<std::int64_t>(c.body.size()))
        << c.name;
    EXPECT_TRUE(stream->Indirect());
    // Correcting /Length is part of loading and does not count as an edit, so a damaged file is
    // not seen as modified merely by being read.
    EXPECT_FALSE(obj.IsChanged()) << c.name;
  }
}

// Loading object 1 makes it load object 2 for its number, 6. The reference is then replaced by
// that number directly, while the order of the dictionary's entries is kept.
TEST(ObjectsIndirect, IndirectLengthIsResolvedAndReplaced) {
  PdfFixture pdf;
  pdf.Object(1, "<< /Length 2 0 R /Filter /None >>\nstream\nabcdef\nendstream").Object(2, "6");
  FakeDocument doc(pdf.Build());
  doc.AddAll(pdf);
  auto* stream = As<TPDFStream>(doc.Find(1)->GetValue());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->RawData(), "abcdef");
  EXPECT_EQ(stream->Dictionary()->Text(), "<<\n/Length 6\n/Filter /None\n>>\n");

  // A /Length that refers back to the object being loaded gives no number:
  // "endstream" ends the body, as other readers recover such streams.
  PdfFixture loop;
  loop.Object(1, "<< /Length 1 0 R >>\nstream\nxyz\nendstream");
  FakeDocument doc2(loop.Build());
  doc2.AddAll(loop);
  auto* looped = As<TPDFStream>(doc2.Find(1)->GetValue());
  ASSERT_NE(looped, nullptr);
  EXPECT_EQ(looped->RawData(), "xyz");
}

// Finding a length loads the next object, which needs its own length first, so without a bound the
// depth of nested loads would be set by the file. Past the bound a body is still found by its
// "endstream", which is why object 1 reads correctly.
TEST(ObjectsIndirect, LengthChainsAreBounded) {
  // Object n is a stream whose /Length is object n+1, down a long chain.
  PdfFixture pdf;
  const int count = 200;
  for (int n = 1; n <= count; ++n)
    pdf.Object(n, "<< /Length " + std::to_string(n + 1) + " 0 R >>\nstream\nab\nendstream");
  pdf.Object(count + 1, "2");
  FakeDocument doc(pdf.Build());
  doc.AddAll(pdf);
  auto* first = As<TPDFStream>(doc.Find(1)->GetValue());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->RawData(), "ab");
  EXPECT_FALSE(doc.Find(count)->Loaded()) << "loading stopped at the nesting bound";
  // Asking for object 200 directly starts a fresh nesting, so having been out of reach of the
  // earlier load leaves no lasting mark on it. Its length is the plain number 2 in object 201.
  auto* last = As<TPDFStream>(doc.Find(count)->GetValue());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->RawData(), "ab");
}

// For an entry marked InObjectStream the text comes from the document, not from the offset, which
// is 0 here. Object 13 has no member text and so reads as null, yet it does not count as missing.
TEST(ObjectsIndirect, ObjectStreamMembersAndTextSources) {
  FakeDocument doc("");
  TPDFIndObj& member = doc.Add(12, 0, 0);
  member.InObjectStream = true;
  doc.SetMemberText(12, "12 0 obj\r<< /A 1 >>");
  TPDFObject* value = member.GetValue();
  EXPECT_EQ(value->Text(), "<<\n/A 1\n>>\n");
  EXPECT_TRUE(member.Plain()) << "object-stream members are plain";
  TPDFIndObj& fallback = doc.Add(13, 0, 0);
  fallback.InObjectStream = true;
  EXPECT_EQ(fallback.GetValue()->Kind(), TPDFObjectKind::Null);
  EXPECT_FALSE(fallback.Missing());
}

// Unloading turns the value into text, held in memory or in the spool, and takes its objects out
// of the pool. A pointer obtained before Unload must not be used afterwards, so the test calls
// GetValue again each time.
TEST(ObjectsIndirect, UnloadKeepsTextAndReloadsIt) {
  PdfFixture pdf;
  std::string body(3000, 'z');
  pdf.Object(1, "<< /Length 3000 >>\nstream\n" + body + "\nendstream")
      .Object(2, "<< /K [ 1 0 R ] >>")
      .Object(3, "<< /Length 20 >>\nstream\nabc endstream def...\nendstream");
  for (bool spool : {false, true}) {
    FakeDocument doc(pdf.Build());
    doc.UseSpool(spool);
    doc.AddAll(pdf);
    TPDFIndObj& big = *doc.Find(1);
    big.GetValue();
    std::size_t before = doc.Pool().Count();
    big.Unload();
    EXPECT_FALSE(big.Loaded());
    EXPECT_TRUE(big.HeldAsText());
    EXPECT_EQ(big.Spooled(), spool);
    EXPECT_LT(doc.Pool().Count(), before);
    auto* again = As<TPDFStream>(big.GetValue());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->RawData(), body);
    EXPECT_EQ(doc.Spool().Size(), 0u) << "reloaded text leaves the spool";

    // A changed object keeps counting as changed after unloading.
    auto* dict = As<TPDFDictionary>(doc.Find(2)->GetValue());
    dict->SetItem("New", doc.Pool().NewNumeric(1));
    doc.Find(2)->Unload();
    EXPECT_TRUE(doc.Find(2)->IsChanged());
    std::string raw;
    // For an object unloaded after an edit, RawText returns the held text with the new entry in
    // it, not the bytes of the file.
    doc.Find(2)->RawText(raw);
    EXPECT_EQ(raw, "2 0 obj\n<<\n/K [ 1 0 R ]\n/New 1\n>>\nendobj\n");
    EXPECT_EQ(doc.Find(2)->GetValue()->Text(), "<<\n/K [ 1 0 R ]\n/New 1\n>>\n");

    // In a file a body holding "endstream" is cut there; our own text is
    // trusted, so such a body survives unloading.
    TPDFIndObj& tricky = *doc.Find(3);
    auto* stream = As<TPDFStream>(tricky.GetValue());
    EXPECT_EQ(stream->RawData(), "abc");
    stream->SetRawData("x endstream y");
    tricky.Unload();
    EXPECT_EQ(As<TPDFStream>(tricky.GetValue())->RawData(), "x endstream y");
  }
}

// A body read in place from an image its owner keeps is a view of that
// image; a body read from any text the load makes for itself (a held text,
// an object-stream member) is copied, since that text is gone once the value
// is made. Reading such a body after the load is what a sanitizer catches.
TEST(ObjectsIndirect, StreamBodiesBorrowOnlyTheOwnersFileImage) {
  PdfFixture pdf;
  pdf.Object(1, "<< /Length 7 /Filter /ASCIIHexDecode >>\nstream\n616263>\nendstream");
  const std::string image = pdf.Build();
  const std::size_t bodyAt = image.find("616263>");
  for (bool promised : {true, false}) {
    SCOPED_TRACE(promised ? "owner keeps its image" : "owner makes no promise");
    FakeDocument doc(image);
    // The promise has to be given before GetValue, since the load is what decides between a view
    // and a copy.
    doc.BorrowFromImage(promised);
    doc.AddAll(pdf);
    TPDFIndObj& obj = *doc.Find(1);
    auto* stream = As<TPDFStream>(obj.GetValue());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->RawDataBorrowed(), promised);
    // Comparing addresses proves the point, as the contents are equal either way: a borrowed body
    // starts at the very byte of the image where "616263>" stands, and a copied one does not.
    EXPECT_EQ(stream->RawData().data() == doc.FileImage().data() + bodyAt, promised);
    EXPECT_EQ(stream->RawData(), "616263>");
    EXPECT_EQ(stream->Decode(), "abc");
    EXPECT_FALSE(obj.IsChanged()) << "a borrowed body is no change";
    std::string text;
    obj.WriteText(text);
    EXPECT_NE(text.find("stream\n616263>\nendstream"), std::string::npos) << text;

    // Parked as text and read again: the text is dropped after the load.
    obj.Unload();
    auto* again = As<TPDFStream>(obj.GetValue());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->RawDataBorrowed());
    EXPECT_EQ(again->RawData(), "616263>");
    EXPECT_EQ(again->Decode(), "abc");
  }

  // A member of an object stream that reads as a stream: its text is the
  // load's own.
  FakeDocument doc(image);
  // The promise covers the file image only, so it is switched on here to show that a member's body
  // is copied all the same.
  doc.BorrowFromImage(true);
  TPDFIndObj& member = doc.Add(12, 0, 0);
  member.InObjectStream = true;
  doc.SetMemberText(12, "12 0 obj\r<< /Length 3 >>\rstream\nxyz\nendstream");
  auto* fromMember = As<TPDFStream>(member.GetValue());
  ASSERT_NE(fromMember, nullptr);
  EXPECT_FALSE(fromMember->RawDataBorrowed());
  EXPECT_EQ(fromMember->RawData(), "xyz");
}

// The range runs from the header through the line end after "endobj" and stops before object 2. No
// GetValue comes first, so the text is available without loading the object.
TEST(ObjectsIndirect, RawTextIsTheObjectsByteRange) {
  PdfFixture pdf;
  pdf.Object(1, "(one)").Object(2, "(two)");
  FakeDocument doc(pdf.Build());
  doc.AddAll(pdf);
  std::string raw;
  doc.Find(1)->RawText(raw);
  EXPECT_EQ(raw, "1 0 obj\n(one)\nendobj\n");
}

TEST(ObjectsIndirect, DecryptHookRunsOnceForFileObjects) {
  struct EncryptedDoc : FakeDocument {
    using FakeDocument::FakeDocument;
    int calls = 0;
    bool IsEncrypted() const override { return true; }
    void DecryptLoadedValue(TPDFIndObj& obj) override {
      ++calls;
      // The hook works on the value already in place, through Value(), and changes it there.
      // GetValue() would ask for a load while one is still in progress.
      if (auto* s = As<TPDFString>(obj.Value())) s->SetValue("plain");
    }
  };
  EncryptedDoc doc("4 0 obj (secret) endobj");
  TPDFIndObj& obj = doc.Add(4, 0, 0);
  EXPECT_EQ(obj.GetValue()->Text(), "(plain)");
  EXPECT_TRUE(obj.Plain());
  // The text held after Unload is already decrypted and the entry is marked plain. The second load
  // must skip the hook, as decrypting twice would garble the string.
  obj.Unload();
  EXPECT_EQ(obj.GetValue()->Text(), "(plain)");
  EXPECT_EQ(doc.calls, 1) << "a plain text is not decrypted again";
}

}  // namespace
}  // namespace leafcutter::engine
