// Document information entries, dates and the XMP packet.
#include "engine/document/DocumentInfo.h"

#include <cstdio>
#include <sstream>

#include <pugixml.hpp>

#include "engine/document/Document.h"

namespace leafcutter::engine {

namespace {

// SetProperty compares these URIs with the xmlns values of a loaded packet character by character.
// Altering one would make existing descriptions go unrecognised, and a second rdf:Description
// would be added beside them.
constexpr const char* kNsRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr const char* kNsDc = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNsXmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* kNsPdf = "http://ns.adobe.com/pdf/1.3/";

const char* NamespaceOf(std::string_view prefix) {
  if (prefix == "dc") return kNsDc;
  if (prefix == "xmp") return kNsXmp;
  if (prefix == "pdf") return kNsPdf;
  return "";
}

// Indexed by the item number of ReadInfoEntry and WriteInfoEntry, and kept in step with kXmp in
// WriteInfoEntry. Slot 0 is a placeholder because item 0 is the document version, not an Info key.
const char* const kInfoKeys[] = {"",        "Author",   "Title",        "Subject", "Keywords",
                                 "Creator", "Producer", "CreationDate", "ModDate"};

}  // namespace

// ------------------------------------------------------------------ dates

std::string FormatDateStamp(const platform::LocalTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                t.Second);
  std::string text = buf;
  // Whole minutes; an offset of less than a minute either way becomes 0 and is written as Z.
  long offset = t.UtcOffsetSeconds / 60;
  if (offset == 0) return text + "Z";
  // The sign is taken before the offset is made positive, so that / and % below give plain hours
  // and minutes: -12600 seconds is -210 minutes, written as -03'30'.
  char sign = offset > 0 ? '+' : '-';
  if (offset < 0) offset = -offset;
  std::snprintf(buf, sizeof buf, "%c%02ld'%02ld'", sign, offset / 60, offset % 60);
  return text + buf;
}

std::string CurrentDateStamp() { return FormatDateStamp(platform::LocalNow()); }

// Fills from the tail at the point where the date stops: "D:202405" has 8 characters, so the tail
// is taken from index 2 and adds 15, giving "D:20240501000000-00'00'". Fewer than four characters
// after "D:" are not filled, which also keeps size() - 6 from wrapping around. Only the length is
// checked, not whether the characters are digits or form a real date.
std::optional<std::u16string> NormalizePdfDate(std::u16string date) {
  if (date.compare(0, 2, u"D:") != 0) date.insert(0, u"D:");
  static const std::u16string kTail = u"0101000000-00'00'";
  if (date.size() > 5 && date.size() < 23) date += kTail.substr(date.size() - 6);
  if (date.size() != 23) return std::nullopt;
  return date;
}

// Cuts the date at fixed positions: "D:20240506070809+02'00'" becomes "2024-05-06T07:08:09+02:00".
// Characters 15 to 19 hold the seconds, the sign and the offset hours together; character 20, the
// apostrophe, is skipped.
std::string XmpDateFromPdf(std::string_view v) {
  if (v.substr(0, 2) != "D:") return std::string(v);
  // 1-based character ranges of the PDF date.
  auto part = [&](std::size_t from, std::size_t to) {
    // substr throws when its start lies beyond the end, so a field that a short date lacks is
    // returned as empty instead.
    if (from - 1 >= v.size()) return std::string_view();
    return v.substr(from - 1, to - from + 1);
  };
  std::string out;
  out += part(3, 6);
  out += '-';
  out += part(7, 8);
  out += '-';
  out += part(9, 10);
  out += 'T';
  out += part(11, 12);
  out += ':';
  out += part(13, 14);
  out += ':';
  for (char c : part(15, 19))
    if (c != '\'') out += c;
  out += ':';
  out += part(21, 22);
  // A date ending in Z has no offset minutes, so the colon added above is left over: "...08:09Z:"
  // becomes "...08:09Z".
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "Z:") == 0) out.pop_back();
  return out;
}

// ------------------------------------------------------------------ XMP

struct TPDFXmpHolder::Impl {
  pugi::xml_document doc;
  // Finds the element all properties live under, adding rdf:RDF when x:xmpmeta lacks it. The
  // result is a null node only when there is no x:xmpmeta, which is how Load recognises XML that
  // is not an XMP packet. Names are matched with their literal prefixes, as pugixml does not
  // resolve namespaces.
  pugi::xml_node Rdf() {
    pugi::xml_node meta =
        doc.find_node([](pugi::xml_node n) { return std::string_view(n.name()) == "x:xmpmeta"; });
    if (!meta) return {};
    pugi::xml_node rdf = meta.child("rdf:RDF");
    if (!rdf) {
      rdf = meta.append_child("rdf:RDF");
      rdf.append_attribute("xmlns:rdf") = kNsRdf;
    }
    return rdf;
  }
};

TPDFXmpHolder::TPDFXmpHolder() : impl_(std::make_unique<Impl>()) { MakeNew(); }
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
TPDFXmpHolder::~TPDFXmpHolder() = default;

void TPDFXmpHolder::MakeNew() {
  impl_->doc.reset();
  // Must come before the SetProperty call below: a remembered dc:format would make that call
  // return early and leave the new packet without it.
  last_.clear();
  pugi::xml_node begin = impl_->doc.append_child(pugi::node_pi);
  begin.set_name("xpacket");
  begin.set_value("begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"");
  pugi::xml_node meta = impl_->doc.append_child("x:xmpmeta");
  meta.append_attribute("xmlns:x") = "adobe:ns:meta/";
  pugi::xml_node rdf = meta.append_child("rdf:RDF");
  rdf.append_attribute("xmlns:rdf") = kNsRdf;
  pugi::xml_node end = impl_->doc.append_child(pugi::node_pi);
  end.set_name("xpacket");
  end.set_value("end=\"w\"");
  // Properties are added as they are given a value: a packet made for a
  // file without metadata holds only what the file says.
  SetProperty("dc", "format", "application/pdf");
}

void TPDFXmpHolder::Load(std::string_view packet) {
  pugi::xml_document parsed;
  // parse_default drops processing instructions. Without parse_pi the xpacket markers around the
  // metadata would be lost on loading and missing from the next Serialize.
  pugi::xml_parse_result result = parsed.load_buffer(
      packet.data(), packet.size(), pugi::parse_default | pugi::parse_pi, pugi::encoding_utf8);
  if (!result) {
    MakeNew();
    return;
  }
  // Copies the whole tree, so the local document can go out of scope.
  impl_->doc.reset(parsed);
  if (!impl_->Rdf()) {
    MakeNew();
    return;
  }
  // Gives the text of the first rdf:li only, so of two creators the second is not seen. pugixml
  // accepts calls on null nodes, so an absent property or list ends as an empty string.
  auto firstLi = [&](const char* property) {
    pugi::xml_node node =
        impl_->doc.find_node([&](pugi::xml_node n) { return std::string_view(n.name()) == property; });
    pugi::xml_node li =
        node.find_node([](pugi::xml_node n) { return std::string_view(n.name()) == "rdf:li"; });
    return std::string(li.text().get());
  };
  creator_ = firstLi("dc:creator");
  subject_ = firstLi("dc:subject");
}

void TPDFXmpHolder::SetProperty(std::string_view prefix, std::string_view name, std::string_view value) {
  const std::string qualified = std::string(prefix) + ":" + std::string(name);
  // last_ remembers what was set through this method, not what a loaded packet contains, so the
  // first call for a property normally goes through to the tree.
  if (auto it = last_.find(qualified); it != last_.end() && it->second == value) return;
  last_[qualified] = std::string(value);
  pugi::xml_node rdf = impl_->Rdf();
  if (!rdf) return;
  const char* ns = NamespaceOf(prefix);
  // An empty value is an absent property: it is removed, never written empty.
  const bool empty = value.empty();
  pugi::xml_node description;
  // Takes the first rdf:Description that declares the namespace on itself. A declaration on an
  // outer element does not count; a new description with its own declaration is then added.
  for (pugi::xml_node d : rdf.children("rdf:Description")) {
    for (pugi::xml_attribute a : d.attributes())
      if (std::string_view(a.name()).substr(0, 6) == "xmlns:" && std::string_view(a.value()) == ns)
        description = d;
    if (description) break;
  }
  if (!description) {
    if (empty) return;
    description = rdf.append_child("rdf:Description");
    description.append_attribute("rdf:about") = "";
    description.append_attribute(("xmlns:" + std::string(prefix)).c_str()) = ns;
  }
  while (pugi::xml_node old = description.child(qualified.c_str())) description.remove_child(old);
  // A string_view need not end in a null character, which the pugixml calls below rely on.
  const std::string text(value);
  // Returns only after the old elements are removed; this is what makes an empty value delete the
  // property.
  if (empty) return;
  pugi::xml_node prop = description.append_child(qualified.c_str());
  // XMP expects these properties as arrays: an ordered list for the creator, an unordered one for
  // the subject, language alternatives for title and description. The value becomes a single
  // rdf:li, so "a, b" as subject is one item, not two.
  if (qualified == "dc:creator" || qualified == "dc:subject") {
    pugi::xml_node list = prop.append_child(qualified == "dc:creator" ? "rdf:Seq" : "rdf:Bag");
    list.append_child("rdf:li").text().set(text.c_str());
  } else if (qualified == "dc:title" || qualified == "dc:description") {
    pugi::xml_node li = prop.append_child("rdf:Alt").append_child("rdf:li");
    li.append_attribute("xml:lang") = "x-default";
    li.text().set(text.c_str());
  } else {
    prop.text().set(text.c_str());
  }
}

std::string TPDFXmpHolder::Serialize() const {
  // Written without indentation or padding: every save rewrites the whole
  // file, so the packet never needs room to grow in place, and a small file
  // should not grow by more than its properties.
  std::ostringstream out;
  impl_->doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  std::string text = out.str();
  // Drops whatever precedes the first xpacket marker; a packet without one is kept whole.
  std::size_t begin = text.find("<?xpacket");
  if (begin != std::string::npos) text.erase(0, begin);
  return text;
}

// ------------------------------------------------------------------ document entries

TPDFDictionary* TPDFDocument::InfoDictionary() {
  // Creates the dictionary when it is missing and hangs it on the trailer, so code that only reads
  // looks up "Info" itself to avoid adding one.
  if (auto* info = ResolveAs<TPDFDictionary>(trailer_->Lookup("Info"))) return info;
  TPDFDictionary* info = pool_->NewDictionary();
  trailer_->SetItem("Info", AddObject(info));
  return info;
}

void TPDFDocument::EnsureXmp() {
  // The packet is read once, and later calls keep the changes made to it. Once xmp_ is set,
  // SaveToStream rewrites the metadata stream of an unencrypted document, so even a call that
  // changes nothing affects the save.
  if (xmp_) return;
  xmp_ = std::make_unique<TPDFXmpHolder>();
  auto* stream = ResolveAs<TPDFStream>(Catalog()->Lookup("Metadata"));
  if (stream == nullptr) return;
  TPDFDictionary* dict = stream->Dictionary();
  auto isName = [&](std::string_view key, std::string_view value) {
    auto* name = As<TPDFName>(dict->Lookup(key, true));
    return name != nullptr && name->Value() == value;
  };
  // Both spellings of the key are accepted. With any other typing the fresh packet from the
  // constructor stays in use.
  if (isName("Type", "Metadata") && (isName("Subtype", "XML") || isName("SubType", "XML")))
    xmp_->Load(stream->Decode());
}

std::u16string TPDFDocument::ReadInfoEntry(int item, int& error) {
  if (item == 0) {
    std::u16string out;
    for (unsigned char c : Version) out += c > 126 ? u'\uFFFD' : static_cast<char16_t>(c);
    return out;
  }
  // Out-of-range items give empty text without an error. This method sets error only for a date
  // that cannot be completed and never clears it, so the caller has to initialise it.
  if (item < 1 || item > 8) return {};
  std::string bytes;
  if (auto* info = ResolveAs<TPDFDictionary>(trailer_->Lookup("Info"))) {
    TPDFObject* value = Resolve(info->Lookup(kInfoKeys[item]));
    if (auto* s = As<TPDFString>(value))
      bytes = s->Value();
    else if (auto* stream = As<TPDFStream>(value))
      bytes = stream->Decode();
  }
  std::u16string text = DecodeTextString(bytes);
  if (item == 7 || item == 8) {
    std::optional<std::u16string> date = NormalizePdfDate(text);
    if (!date) {
      error = 999;
      return {};
    }
    return *date;
  }
  return text;
}

int TPDFDocument::WriteInfoEntry(int item, std::u16string_view value, int& error) {
  error = 0;
  if (item < 0 || item > 9) {
    error = 202;
    return 0;
  }
  if (item == 0) {
    // A version outside this list is ignored: "2.0" leaves Version alone, and the comparison at
    // the end returns 0 unless the document already had that version.
    static const char16_t* const kVersions[] = {u"1.0", u"1.1", u"1.2", u"1.3",
                                                u"1.4", u"1.5", u"1.6", u"1.7"};
    for (const char16_t* v : kVersions)
      if (value == v) {
        Version = Utf16ToUtf8(value);
        VersionSet = true;
      }
  } else if (item == 9) {
    // Item 9 lives in the XMP packet only. ReadInfoEntry does not know it, so this branch returns
    // without reading back.
    EnsureXmp();
    xmp_->SetProperty("dc", "subject", Utf16ToUtf8(value));
    return 1;
  } else {
    EnsureXmp();
    const std::string bytes = EncodeTextString(value, false);
    // An empty value for an entry the file does not have reads back as it
    // is: nothing is added for it.
    TPDFDictionary* info =
        value.empty() ? ResolveAs<TPDFDictionary>(trailer_->Lookup("Info")) : InfoDictionary();
    TPDFObject* existing = info != nullptr ? Resolve(info->Lookup(kInfoKeys[item])) : nullptr;
    // Changing the string object itself leaves the dictionary entry, and a reference it may hold,
    // as they are.
    if (auto* s = As<TPDFString>(existing)) {
      s->SetValue(bytes);
    } else if (existing != nullptr || !value.empty()) {
      // info is not null here: either existing was found in it, or the value is not empty and
      // InfoDictionary supplied it.
      if (auto* stream = As<TPDFStream>(existing)) stream->SetData("", false);
      info->SetItem(kInfoKeys[item], pool_->NewString(bytes));
    }
    const std::string utf8 = Utf16ToUtf8(value);
    // Same order as kInfoKeys. Note that Info's Subject maps to dc:description, while dc:subject
    // is written by item 9, and that Author, not Creator, maps to dc:creator.
    static const std::pair<const char*, const char*> kXmp[] = {{"", ""},
                                                               {"dc", "creator"},
                                                               {"dc", "title"},
                                                               {"dc", "description"},
                                                               {"pdf", "Keywords"},
                                                               {"xmp", "CreatorTool"},
                                                               {"pdf", "Producer"},
                                                               {"xmp", "CreateDate"},
                                                               {"xmp", "ModifyDate"}};
    xmp_->SetProperty(kXmp[item].first, kXmp[item].second, item >= 7 ? XmpDateFromPdf(utf8) : utf8);
    if (item == 8) ModDatePinned = true;
  }
  // The result says whether the entry now reads back exactly as given. The read's own error goes
  // to a separate variable, so error stays 0 for any item in range.
  int readError = 0;
  return ReadInfoEntry(item, readError) == value ? 1 : 0;
}

void TPDFDocument::StoreMetadata() {
  // Needs xmp_ to be set; SaveToStream checks this before calling.
  const std::string packet = xmp_->Serialize();
  TPDFDictionary* catalog = Catalog();
  auto* stream = ResolveAs<TPDFStream>(catalog->Lookup("Metadata"));
  if (stream == nullptr) {
    stream = pool_->NewStream();
    catalog->SetItem("Metadata", AddObject(stream));
  }
  TPDFDictionary* dict = stream->Dictionary();
  // EnsureXmp loads a packet only from a stream with these two names, so they are set even on a
  // stream that was already there.
  dict->SetItem("Type", pool_->NewName("Metadata"));
  dict->SetItem("Subtype", pool_->NewName("XML"));
  // Old parameters describe how the former data was encoded and do not fit the plain packet stored
  // next.
  dict->RemoveItem("DecodeParms");
  stream->SetData(packet, false);
  // SetProperty does not touch creator_ and subject_; loading the stored packet again brings them
  // up to date.
  xmp_->Load(packet);
}

}  // namespace leafcutter::engine
