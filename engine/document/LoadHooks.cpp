// Connects the document to the engine's cross-reference reader, object
// streams and standard security handler.
#include <memory>
#include <string>

#include "engine/document/Document.h"
#include "engine/objects/ObjectEncryption.h"
#include "engine/objects/StandardSecurity.h"
#include "engine/objects/XRefReader.h"
#include "engine/objects/XRefTable.h"

namespace leafcutter::engine {

namespace {

// Objects found away from their table offset that are listed one by one;
// beyond this only their number is said.
constexpr std::size_t kMovedObjectsListed = 8;

// Turns the engine's table into the document's plain rows, offsets and diagnostics. ScanOnly is
// read from out as a request; the rest is filled in. The table and its pool end with this call, so
// the trailer leaves as text and not as a pointer.
bool ReadCrossReference(std::string_view bytes, TPDFXRefData& out) {
  TPDFStructure pool;
  TPDFXRefTable table;
  table.Build(bytes, pool, out.ScanOnly);
  out.Rows.clear();
  out.Rows.reserve(table.Rows().size());
  for (const TPDFXRefRow& row : table.Rows()) {
    TPDFDocumentRow r;
    r.Number = row.ObjectNumber;
    r.Generation = row.Generation;
    // Negative values become 0 before the cast; -1 would otherwise turn into a huge unsigned
    // offset.
    r.Offset = row.Offset > 0 ? static_cast<std::uint64_t>(row.Offset) : 0;
    r.Length = row.Length > 0 ? static_cast<std::uint64_t>(row.Length) : 0;
    r.InUse = row.InUse;
    r.Compressed = row.Compressed;
    r.StreamNum = row.StreamObjNum;
    r.Index = row.StreamIndex;
    out.Rows.push_back(r);
  }
  for (std::int64_t offset : table.SectionOffsets())
    if (offset > 0) out.SectionOffsets.push_back(static_cast<std::uint64_t>(offset));
  out.HighestNumber = table.HighestObjectNumber();
  out.Repaired = table.Repaired();
  // The causes are told apart in order: a scan the caller asked for, then a table that was read
  // but located nothing, then one that could not be read. The last looks for the start offset in
  // the bytes again and gives -1 when there is none.
  if (table.Repaired()) {
    const std::string found = " (" + std::to_string(table.Rows().size()) + " objects found)";
    if (out.ScanOnly)
      out.Diagnostics.push_back(
          {TPDFDiagnosticKind::Repaired, -1, -1,
           "the cross-reference data leads to no pages; the table was rebuilt by scanning the file" + found});
    else if (table.ReadSucceeded())
      out.Diagnostics.push_back(
          {TPDFDiagnosticKind::Repaired, -1, table.StartXRef(),
           "the cross-reference table locates no object; rebuilt by scanning the file" + found});
    else
      out.Diagnostics.push_back(
          {TPDFDiagnosticKind::Repaired, -1, FindStartXRef(bytes) > 0 ? FindStartXRef(bytes) : -1,
           "the cross-reference data cannot be read; the table was rebuilt by scanning the file" + found});
  }
  // Objects found by their headers away from where the table put them (or
  // that the table left out): each is said, up to a few, else their count.
  const auto& moved = table.Moved();
  // Eight moved objects give eight messages; nine give a single one with the count.
  if (moved.size() > kMovedObjectsListed) {
    out.Diagnostics.push_back({TPDFDiagnosticKind::Repaired, -1, -1,
                               std::to_string(moved.size()) +
                                   " objects are not where the cross-reference table says; they were found "
                                   "by their headers"});
  } else {
    // A negative Stated marks an object the table left out, so there is no old offset to quote.
    for (const auto& m : moved)
      out.Diagnostics.push_back(
          {TPDFDiagnosticKind::Repaired, m.ObjectNumber, m.Found,
           m.Stated < 0
               ? std::string("the cross-reference table leaves the object out; it was found by its header")
               : "the cross-reference table puts the object at byte " + std::to_string(m.Stated) +
                     "; it was found by its header"});
  }
  if (table.CatalogFound())
    out.Diagnostics.push_back({TPDFDiagnosticKind::Repaired, -1, -1,
                               "the trailer leads to no catalog; the catalog was found among the objects"});
  if (TPDFDictionary* trailer = table.Trailer()) out.TrailerText = trailer->Text();
  // Rows alone are not enough: without trailer text the reading counts as failed.
  return !out.TrailerText.empty();
}

// The cast is unchecked and relies on the state being the handler that OpenEncrypted stores. A
// null state stays null, which the callers below take as nothing to do.
std::shared_ptr<TPDFSecurityHandler> CryptOf(TPDFDocument& document) {
  return std::static_pointer_cast<TPDFSecurityHandler>(document.SecurityState());
}

// Builds the security handler from the encryption dictionary and the file identifier, tries the
// password on it and reports separately whether it was accepted as user or as owner password. The
// document's trailer must be in place before this runs.
TPDFPasswordCheck OpenEncrypted(TPDFDocument& document, TPDFDictionary& encryptDict,
                                std::int32_t encryptObjectNumber, std::u16string_view password) {
  const EncryptDictValues values = ReadEncryptDictValues(encryptDict);
  std::string fileId;
  // Both the array and its first string may be indirect references, so each is resolved. A missing
  // or mistyped ID leaves the identifier empty; the second string is not used.
  if (auto* ids = document.ResolveAs<TPDFArray>(document.Trailer().Lookup("ID")))
    if (auto* first = document.ResolveAs<TPDFString>(ids->Item(0))) fileId = first->Value();
  auto crypt =
      std::make_shared<TPDFSecurityHandler>(ReadEncryptionRecord(values), fileId, EncryptedStateOf(values));
  crypt->SetEncryptObjectNumber(encryptObjectNumber);
  const TPasswordOutcome outcome = AcceptDocumentPassword(*crypt, password);
  // Stored whether or not the password was accepted, so the caller must go by the returned flags
  // and not by the presence of a handler.
  document.SecurityState() = crypt;
  return {outcome.UserAccepted, outcome.OwnerAccepted};
}

// The key is made from number and generation, so they must be those of the indirect object that
// holds the value, also for a string deep inside it. Without a handler the value is left as it is.
void DecryptValue(TPDFDocument& document, TPDFObject& value, std::int32_t number, std::int32_t generation) {
  if (auto crypt = CryptOf(document)) DecryptObject(*crypt, crypt->ObjectKey(number, generation), &value);
}

// Counterpart of DecryptValue: the numbers must be those the object will be read back under, or
// the key will not match.
void EncryptValue(TPDFDocument& document, TPDFObject& value, std::int32_t number, std::int32_t generation) {
  if (auto crypt = CryptOf(document)) EncryptObject(*crypt, crypt->ObjectKey(number, generation), &value);
}

// The containing stream is an ordinary indirect object of the document, so it
// arrives here already decrypted. An object stream held inside an object
// stream is not allowed (the direct-access reader refuses it too).
std::string ObjectStreamMember(TPDFDocument& document, const TPDFIndObj& member) {
  // A container that is missing, or itself held in an object stream, makes the member read as a
  // null object instead of failing the load. Returning before its value is fetched also keeps two
  // streams that name each other from being followed in circles.
  TPDFIndObj* container = document.FindObject(member.StreamObjNum);
  if (container == nullptr || container->InObjectStream)
    return NullObjectText(member.ObjectNumber, member.Generation);
  return ObjectStreamMemberText(container->GetValue(), member.ObjectNumber, member.Generation,
                                member.StreamIndex);
}

}  // namespace

// The hooks hold no state of their own; what they share is the handler kept in the document.
// OpenEncrypted therefore has to run before the decrypt and encrypt hooks have any effect, and it
// in turn needs the trailer that XRefSource delivers.
TPDFLoadHooks StandardLoadHooks() {
  TPDFLoadHooks hooks;
  hooks.XRefSource = ReadCrossReference;
  hooks.OpenEncrypted = OpenEncrypted;
  hooks.DecryptObject = DecryptValue;
  hooks.EncryptObject = EncryptValue;
  hooks.ObjectStreamMember = ObjectStreamMember;
  return hooks;
}

}  // namespace leafcutter::engine
