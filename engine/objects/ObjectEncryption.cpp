// Object walks of the security handler.
#include "engine/objects/ObjectEncryption.h"

#include <unordered_set>

#include "engine/objects/EngineLimits.h"

namespace leafcutter::engine {

namespace {

// The three helpers return nullopt for a missing key and for a value of another kind, which keeps
// both apart from an entry that is present but empty or zero.
std::optional<std::string> NameOf(const TPDFDictionary& dict, std::string_view key) {
  if (auto* name = As<TPDFName>(dict.Lookup(key, true))) return name->Value();
  return std::nullopt;
}
std::optional<std::string> StringOf(const TPDFDictionary& dict, std::string_view key) {
  if (auto* s = As<TPDFString>(dict.Lookup(key, true))) return s->Value();
  return std::nullopt;
}
std::optional<std::int64_t> IntegerOf(const TPDFDictionary& dict, std::string_view key) {
  if (auto* n = As<TPDFNumeric>(dict.Lookup(key, true))) return n->AsInteger();
  return std::nullopt;
}

class TCryptWalk {
 public:
  TCryptWalk(const TPDFSecurityHandler& crypt, std::string_view key, bool decrypt)
      : crypt_(crypt), key_(key), decrypt_(decrypt) {}

  void Visit(TPDFObject* obj, int depth) {
    // The root has depth 0, so an object exactly kMaxNestingDepth levels down is still handled and
    // the next level is not.
    if (obj == nullptr || depth > kMaxNestingDepth) return;
    switch (obj->Kind()) {
      case TPDFObjectKind::String: {
        // A string shared by two containers must be transformed once: a second pass would run the
        // cipher over its own result.
        if (!seen_.insert(obj).second) return;
        auto* s = static_cast<TPDFString*>(obj);
        const bool modified = s->Modified();
        s->SetValue(Transform(s->Value()));
        s->SetModified(modified);
        return;
      }
      case TPDFObjectKind::Array: {
        // Marked before the items are visited, so an array that contains itself ends the recursion
        // here.
        if (!seen_.insert(obj).second) return;
        auto* a = static_cast<TPDFArray*>(obj);
        for (std::size_t i = 0; i < a->Count(); ++i)
          Visit(a->Item(static_cast<std::ptrdiff_t>(i)), depth + 1);
        return;
      }
      case TPDFObjectKind::Dictionary: {
        if (!seen_.insert(obj).second) return;
        auto* d = static_cast<TPDFDictionary*>(obj);
        for (std::size_t i = 0; i < d->Count(); ++i)
          Visit(d->Pair(static_cast<std::ptrdiff_t>(i)).Value, depth + 1);
        return;
      }
      case TPDFObjectKind::Stream: {
        if (!seen_.insert(obj).second) return;
        auto* stream = static_cast<TPDFStream*>(obj);
        TPDFDictionary* dict = stream->Dictionary();
        // Tested before anything is changed, so an exempt stream keeps the strings of its
        // dictionary as they are too.
        if (dict != nullptr && !crypt_.ShouldTransformStream(dict->TypeName())) return;
        if (dict != nullptr) Visit(dict, depth + 1);
        // TakeRawData also writes /Length, which can flag the stream, its dictionary and the
        // number itself. The three flags are read beforehand and put back afterwards.
        const bool modified = stream->Modified();
        TPDFObject* length = dict != nullptr ? dict->Lookup("Length", false) : nullptr;
        const bool lengthModified = length != nullptr && length->Modified();
        const bool dictModified = dict != nullptr && dict->Modified();
        stream->TakeRawData(Transform(stream->RawData()));
        stream->SetModified(modified);
        if (dict != nullptr) {
          dict->SetModified(dictModified);
          // The flag goes back just onto the same number object. If /Length was missing or a
          // reference, a new number now stands there and the saved flag does not belong to it.
          if (TPDFObject* l = dict->Lookup("Length", false); l != nullptr && l == length)
            l->SetModified(lengthModified);
        }
        return;
      }
      default:
        return;  // names, numbers, booleans, null, references
    }
  }

 private:
  std::string Transform(std::string_view data) const {
    return decrypt_ ? crypt_.DecryptBytes(key_, data) : crypt_.EncryptBytes(key_, data);
  }

  const TPDFSecurityHandler& crypt_;
  // A view: the caller's key has to outlive the walk, which it does as each walk is a temporary
  // within one call.
  std::string_view key_;
  bool decrypt_;
  // Kept for one walk, so calling DecryptObject twice on the same object transforms it twice.
  std::unordered_set<const TPDFObject*> seen_;
};

}  // namespace

EncryptDictValues ReadEncryptDictValues(const TPDFDictionary& dict) {
  EncryptDictValues v;
  v.Filter = NameOf(dict, "Filter");
  v.V = IntegerOf(dict, "V");
  v.R = IntegerOf(dict, "R");
  v.Length = IntegerOf(dict, "Length");
  v.O = StringOf(dict, "O");
  v.U = StringOf(dict, "U");
  v.OE = StringOf(dict, "OE");
  v.UE = StringOf(dict, "UE");
  v.Perms = StringOf(dict, "Perms");
  v.P = IntegerOf(dict, "P");
  if (auto* b = As<TPDFBoolean>(dict.Lookup("EncryptMetadata", true))) v.EncryptMetadata = b->Value();
  v.StmF = NameOf(dict, "StmF");
  v.StrF = NameOf(dict, "StrF");
  if (auto* cf = As<TPDFDictionary>(dict.Lookup("CF", true))) {
    if (auto* std = As<TPDFDictionary>(cf->Lookup("StdCF", true))) {
      // Set as soon as the StdCF dictionary exists, even if its CFM and Length turn out to be
      // missing.
      v.HasStdCF = true;
      v.StdCFMethod = NameOf(*std, "CFM");
      v.StdCFLength = IntegerOf(*std, "Length");
    }
  }
  return v;
}

void DecryptObject(const TPDFSecurityHandler& crypt, std::string_view key, TPDFObject* obj) {
  if (key.empty()) return;
  TCryptWalk(crypt, key, true).Visit(obj, 0);
}

void EncryptObject(const TPDFSecurityHandler& crypt, std::string_view key, TPDFObject* obj) {
  if (key.empty()) return;
  TCryptWalk(crypt, key, false).Visit(obj, 0);
}

}  // namespace leafcutter::engine
