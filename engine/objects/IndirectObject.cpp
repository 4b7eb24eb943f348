// Indirect objects: header search, in-place parsing and stream bodies.
#include <algorithm>
#include <cmath>

#include "engine/objects/EngineLimits.h"
#include "engine/objects/ObjectModel.h"
#include "engine/objects/PdfLexer.h"

namespace leafcutter::engine {

using namespace pdflex;

namespace {

// Bytes skipped around a stream body's end-of-line.
bool IsStreamPad(char c) { return c == '\0' || c == '\t' || c == '\f' || c == ' '; }

// A header number: non-digits before it are skipped, then digits and ".".
bool ReadHeaderNumber(std::string_view text, std::size_t& pos, double& value) {
  const std::size_t n = text.size();
  while (pos < n && !IsDigit(text[pos]) && text[pos] != '.') ++pos;
  if (pos >= n) return false;
  std::size_t start = pos;
  while (pos < n && (IsDigit(text[pos]) || text[pos] == '.')) ++pos;
  value = DecimalValue(text.substr(start, pos - start));
  return true;
}

// "n g obj" at pos; bodyPos is the position after the keyword and the
// whitespace that follows it.
bool MatchHeader(std::string_view text, std::size_t pos, std::int32_t number, std::int32_t generation,
                 std::size_t& bodyPos) {
  double first = 0, second = 0;
  // Both reads advance the same local pos: in "12 0 obj" it ends after "12", then after "0". Since
  // other characters before a number are skipped, the comparison with number and generation below
  // is what ties the match to the wanted object.
  if (!ReadHeaderNumber(text, pos, first) || !ReadHeaderNumber(text, pos, second)) return false;
  const std::size_t n = text.size();
  while (pos < n && IsWhitespace(text[pos])) ++pos;
  // The keyword is "obj" when a value starts right after it, else it runs to
  // the next whitespace.
  if (text.compare(pos, 3, "obj") != 0) return false;
  std::size_t after = pos + 3;
  // The end is tested first so that text[after] stays in range. "obj<<" and "obj[" are accepted,
  // "obj5" is not.
  bool isObj = after >= n || IsWhitespace(text[after]) || text[after] == '(' || text[after] == '[' ||
               text[after] == '/' || text.compare(after, 2, "<<") == 0;
  if (!isObj) return false;
  if (first != number || second != generation) return false;
  while (after < n && IsWhitespace(text[after])) ++after;
  bodyPos = after;
  return true;
}

// Finds `word` or `stop` scanning from pos; returns the position of `word`,
// or npos when `stop` (or the end) comes first.
std::size_t FindBefore(std::string_view text, std::size_t pos, std::string_view word, std::string_view stop) {
  const std::size_t n = text.size();
  // Comparing first characters spares a substring comparison at positions where neither word can
  // start.
  const char w0 = word[0], s0 = stop[0];
  for (std::size_t i = pos; i < n; ++i) {
    char c = text[i];
    if (c == w0 && text.compare(i, word.size(), word) == 0) return i;
    if (c == s0 && text.compare(i, stop.size(), stop) == 0) return std::string_view::npos;
  }
  return std::string_view::npos;
}

// Counts the loads in progress on this thread across all objects, so GetValue can stop a chain of
// references before it exhausts the stack.
thread_local int gLoadNesting = 0;

// A destructor lowers the count, so it is also restored when Load throws.
struct NestingGuard {
  NestingGuard() { ++gLoadNesting; }
  ~NestingGuard() { --gLoadNesting; }
};

}  // namespace

// Works in two stages: the stated length is accepted if "endstream" follows the body it gives,
// otherwise the text is searched for the keyword. The two outputs are set only when the result is
// true.
bool FindStreamBody(std::string_view text, std::size_t dictEnd, const TPDFObject* lengthValue,
                    bool trustLength, std::size_t& bodyStart, std::size_t& bodyLength) {
  const std::size_t n = text.size();
  std::size_t keyword = FindBefore(text, dictEnd, "stream", "endobj");
  if (keyword == std::string_view::npos) return false;
  std::size_t p = keyword + 6;
  while (p < n && IsStreamPad(text[p])) ++p;
  // Exactly one line end (CR, LF or CR LF) is taken after the keyword, so a body that itself
  // begins with a line end after that keeps it.
  if (p < n && text[p] == '\r') {
    ++p;
    if (p < n && text[p] == '\n') ++p;
  } else if (p < n && text[p] == '\n') {
    ++p;
  } else {
    return false;
  }
  const std::size_t data = p;

  // A /Length that does not resolve to a number (missing, or a reference
  // into the object stream it measures) leaves "endstream" to end the body.
  const auto* number = As<TPDFNumeric>(lengthValue);
  // The -1 fails the range test below, which sends a missing length straight to the search.
  const double length = number != nullptr ? number->Value() : -1.0;

  // Trust /Length when "endstream" follows the body it gives.
  if (std::isfinite(length) && length >= 0 && length <= static_cast<double>(n - data)) {
    // The tests above must come before this cast, because converting a negative, infinite or
    // oversized double to size_t is undefined.
    std::size_t len = static_cast<std::size_t>(RoundHalfEven(length));
    if (len <= n - data) {
      std::size_t q = data + len;
      const std::size_t limit = std::min(n, q + 50);
      // With "abc\r\nendstream" and a length of 3, q starts at the CR, moves two bytes on to the
      // "e" and the keyword matches.
      if (q < n && text[q] == '\n') ++q;
      if (q + 1 < n && text[q] == '\r' && text[q + 1] == '\n') q += 2;
      while (q < limit && IsStreamPad(text[q])) ++q;
      // Unless the caller vouches for the length, a body containing "endstream" is refused here,
      // and the search below ends it at the first one.
      if (text.compare(q, 9, "endstream") == 0 &&
          (trustLength || text.substr(data, len).find("endstream") == std::string_view::npos)) {
        bodyStart = data;
        bodyLength = len;
        return true;
      }
    }
  }

  // Wrong /Length: the body runs to the first "endstream" (before "endobj").
  std::size_t end = FindBefore(text, data, "endstream", "endobj");
  if (end == std::string_view::npos) return false;
  while (end > data && IsStreamPad(text[end - 1])) --end;
  // One line end belongs to the keyword, not to the data: "abc \r\n  endstream" loses the two
  // spaces, the LF and the CR, leaving the four bytes "abc ".
  if (end > data && text[end - 1] == '\n') {
    --end;
    if (end > data && text[end - 1] == '\r') --end;
  }
  bodyStart = data;
  bodyLength = end - data;
  return true;
}

// Matches the header, parses the value after it and, for a dictionary, looks for a stream body to
// wrap it in. Without a matching header the result is returned untouched; an object with nothing
// after its header gets a null object instead, so the two cases stay distinct.
TPDFParsedObject ParseIndirectObject(std::string_view text, std::size_t headerPos, bool near,
                                     std::int32_t number, std::int32_t generation, TPDFStructure& pool,
                                     const std::function<TPDFObject*(std::int32_t)>& resolveLength,
                                     bool trustLength, bool borrowBody) {
  TPDFParsedObject parsed;
  std::size_t bodyPos = 0;
  bool found = headerPos < text.size() && MatchHeader(text, headerPos, number, generation, bodyPos);
  if (!found && near) {
    // The stated position may be slightly off, so a headerPos of 100 tries 94 to 105 and takes the
    // first match. The test against 6 keeps the unsigned subtraction from wrapping.
    const std::size_t from = headerPos >= 6 ? headerPos - 6 : 0;
    for (std::size_t p = from; p <= headerPos + 5 && p < text.size() && !found; ++p)
      found = MatchHeader(text, p, number, generation, bodyPos);
  }
  if (!found) return parsed;
  std::size_t consumed = 0;
  TPDFObject* value =
      bodyPos < text.size() ? pool.ParseObject(text.substr(bodyPos), consumed) : pool.NewNull();
  if (value == nullptr) value = pool.NewNull();
  parsed.Value = value;
  auto* dict = As<TPDFDictionary>(value);
  if (dict == nullptr) return parsed;
  // The parser saw only the text from bodyPos on, so consumed has to be shifted to become a
  // position in text.
  const std::size_t dictEnd = bodyPos + consumed;
  const bool eligible = near || text.find("stream") != std::string_view::npos;
  // The size is compared first so that the unsigned subtraction cannot wrap.
  if (!eligible || text.size() <= dictEnd || text.size() - dictEnd <= 12) return parsed;
  TPDFObject* length = dict->Lookup("Length", false);
  // Resolving the reference can load another object and so come back into this code; GetValue's
  // nesting limit bounds that.
  if (auto* ref = As<TPDFIndRef>(length))
    length = resolveLength ? resolveLength(ref->RefObjectNumber()) : nullptr;
  std::size_t bodyStart = 0, bodyLength = 0;
  if (!FindStreamBody(text, dictEnd, length, trustLength, bodyStart, bodyLength)) return parsed;
  const auto* stated = As<TPDFNumeric>(length);
  // The magnitude test keeps llround within the 64-bit range; a length that fails it is recorded
  // as -1.
  parsed.StatedLength =
      stated != nullptr && std::isfinite(stated->Value()) && std::fabs(stated->Value()) < 9e15
          ? static_cast<std::int64_t>(std::llround(stated->Value()))
          : -1;
  // A stated 120 with 118 bytes found counts as corrected, and so does -1, since a body length is
  // not negative.
  parsed.LengthCorrected = parsed.StatedLength != static_cast<std::int64_t>(bodyLength);
  // Fetched before the stream is built, because afterwards the dictionary may hold a new /Length
  // and the old object could not be reached through it.
  TPDFObject* oldLength = dict->Lookup("Length", false);
  const std::string_view body = text.substr(bodyStart, bodyLength);
  // When borrowing, the stream is created empty and then pointed at the bytes inside text, which
  // must therefore outlive it.
  TPDFStream* stream = pool.NewStreamWith(dict, borrowBody ? std::string_view() : body);
  if (borrowBody) stream->BorrowRawData(body);
  if (oldLength != nullptr && oldLength->Kind() != TPDFObjectKind::Numeric)
    pool.Release(oldLength);  // an indirect /Length was replaced
  // Building the stream is not an edit, so the flags are cleared to keep an object that was merely
  // read from looking modified.
  stream->SetModified(false);
  dict->SetModified(false);
  if (TPDFObject* l = dict->Lookup("Length", false)) l->SetModified(false);
  parsed.Value = stream;
  return parsed;
}

// ---------------------------------------------------------------- TPDFIndObj

TPDFIndObj::TPDFIndObj(TPDFIndObjOwner& owner, std::int32_t objectNumber, std::int32_t generation)
    : ObjectNumber(objectNumber), Generation(generation), owner_(owner) {}

// The spooled text belongs to this object alone. The owner must still exist here, because it is
// asked for the store.
TPDFIndObj::~TPDFIndObj() {
  if (spooled_) {
    if (TPDFSpoolStore* store = owner_.SpoolStore()) store->Discard(spoolId_);
  }
}

// Loads on first use and decrypts afterwards. Null comes back when this object is already being
// loaded, as when its /Length refers to itself, or when loads nest too deep; in the latter case
// loaded_ stays false and a later call tries again.
TPDFObject* TPDFIndObj::GetValue() {
  if (loaded_) return value_;
  if (loading_ || gLoadNesting >= kMaxIndirectLoadNesting) return nullptr;
  loading_ = true;
  try {
    NestingGuard guard;
    Load();
  } catch (...) {
    // Without this reset, one failed load would make later calls return null as if a load were
    // still running.
    loading_ = false;
    throw;
  }
  loading_ = false;
  // Load has already set loaded_, so a GetValue call made during decryption returns the value at
  // once. Setting plain_ keeps text written from the decrypted value from being decrypted again
  // after an unload and reload.
  if (!plain_ && owner_.IsEncrypted()) {
    owner_.DecryptLoadedValue(*this);
    plain_ = true;
  }
  return value_;
}

std::string TPDFIndObj::HeldText() {
  if (!spooled_) return text_;
  TPDFSpoolStore* store = owner_.SpoolStore();
  return store != nullptr ? store->Get(spoolId_) : std::string();
}

// Chooses the source in a fixed order: held text, object stream member, file image. Held text
// comes first because it may carry changes that the file's bytes lack.
void TPDFIndObj::Load() {
  TPDFStructure& pool = owner_.ObjectPool();
  // Owns the bytes that text points at in the first two cases, so it has to live until parsing is
  // done.
  std::string held;
  std::string_view text;
  std::size_t headerPos = 0;
  bool inPlace = false;
  bool ownText = false;
  bool borrowBody = false;
  if (heldAsText_) {
    held = HeldText();
    text = held;
    ownText = true;  // written by us: its /Length is exact
  } else if (InObjectStream) {
    held = owner_.ObjectStreamMemberText(*this);
    text = held;
    plain_ = true;  // the containing stream was decrypted as a whole
  } else {
    std::string_view image = owner_.FileImage();
    // The object's byte range bounds every scan, so that a damaged object
    // cannot make each load read the rest of the file.
    std::size_t end = image.size();
    if (Length > 0 && Start < image.size()) end = std::min(image.size(), Start + Length);
    // The view still begins at the file's first byte, so Start remains a valid position in it and
    // the header search can look a few bytes before it.
    text = image.substr(0, end);
    headerPos = Start;
    inPlace = true;
    // Only the owner's file image may be borrowed from: held texts and
    // object-stream members are temporary copies.
    borrowBody = owner_.FileImageOutlivesValues();
  }

  const TPDFParsedObject parsed = ParseIndirectObject(
      text, headerPos, inPlace, ObjectNumber, Generation, pool,
      [this](std::int32_t n) { return owner_.ResolveObjectNumber(n); }, ownText, borrowBody);
  TPDFObject* value = parsed.Value;
  missing_ = value == nullptr;
  if (value == nullptr) value = pool.NewNull();
  statedLength_ = parsed.StatedLength;
  lengthCorrected_ = parsed.LengthCorrected;
  value->MakeIndirect(ObjectNumber, Generation);
  value_ = value;
  // Reached only if parsing did not throw. The held text is dropped after this point, so a failed
  // load can be repeated from it.
  loaded_ = true;
  if (heldAsText_) {
    // The value now holds everything; the text is written again on unload.
    if (spooled_) {
      if (TPDFSpoolStore* store = owner_.SpoolStore()) store->Discard(spoolId_);
      spooled_ = false;
    }
    text_.clear();
    text_.shrink_to_fit();
  }
}

// The previous value is let go of but not freed here. Passing null clears loaded_, so the next
// GetValue loads the object again from its source.
void TPDFIndObj::SetValue(TPDFObject* value) {
  value_ = value;
  loaded_ = value != nullptr;
  missing_ = false;
  if (value != nullptr) value->MakeIndirect(ObjectNumber, Generation);
}

bool TPDFIndObj::IsChanged() const {
  return changedBeforeUnload_ || (loaded_ && value_ != nullptr && value_->IsChanged());
}

// Produces text that Load can parse back, loading the value first if needed. Object 7, generation
// 0 with a null value gives "7 0 obj\nnull\nendobj\n".
void TPDFIndObj::WriteText(std::string& text) {
  TPDFObject* value = GetValue();
  text.clear();
  text += std::to_string(ObjectNumber);
  text += ' ';
  text += std::to_string(Generation);
  text += " obj\n";
  if (value != nullptr) {
    text += value->Text();
  } else {
    text += "null";
  }
  if (text.back() != '\n') text += '\n';
  text += "endobj\n";
}

void TPDFIndObj::Unload() {
  if (!loaded_ || value_ == nullptr) return;
  std::string text;
  WriteText(text);
  // Saved before the value is freed, because the copy parsed later starts out unmodified.
  changedBeforeUnload_ = changedBeforeUnload_ || value_->IsChanged();
  if (spooled_) {
    if (TPDFSpoolStore* store = owner_.SpoolStore()) store->Discard(spoolId_);
    spooled_ = false;
  }
  TPDFSpoolStore* store = owner_.SpoolStore();
  // Large text goes to the store when there is one; otherwise it stays in memory whatever its
  // size.
  if (text.size() > kSpoolThresholdBytes && store != nullptr) {
    spoolId_ = store->Put(text);
    spooled_ = true;
    text_.clear();
  } else {
    text_ = std::move(text);
  }
  heldAsText_ = true;
  // The members are detached before the tree is freed, so value_ does not point at a freed object.
  TPDFObject* value = value_;
  value_ = nullptr;
  loaded_ = false;
  value->FreeTree();
}

void TPDFIndObj::RawText(std::string& text) {
  // heldAsText_ stays set after a reload, when the held text is already gone; the text is then
  // written anew from the value.
  if (heldAsText_) {
    if (!loaded_) {
      text = HeldText();
    } else {
      WriteText(text);
    }
    return;
  }
  if (InObjectStream) {
    text = owner_.ObjectStreamMemberText(*this);
    return;
  }
  // The file's bytes are handed over as they stand, with no header check and no decryption.
  std::string_view image = owner_.FileImage();
  if (Start >= image.size()) {
    text.clear();
    return;
  }
  std::size_t length = Length > 0 ? std::min(Length, image.size() - Start) : image.size() - Start;
  text.assign(image.substr(Start, length));
}

}  // namespace leafcutter::engine
