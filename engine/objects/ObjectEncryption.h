// The security handler applied to PDF objects: reading an /Encrypt
// dictionary into plain values, and decrypting or encrypting every string
// and stream body inside an object.
#pragma once

#include <string_view>

#include "engine/objects/ObjectModel.h"
#include "engine/objects/StandardSecurity.h"

namespace leafcutter::engine {

// The values of an /Encrypt dictionary (references resolved through the
// dictionary's pool): names without the slash, strings as their bytes,
// numbers rounded, and the /CF /StdCF crypt filter's /CFM and /Length.
// Entries of another type stay empty.
EncryptDictValues ReadEncryptDictValues(const TPDFDictionary& dict);

// Transforms, under the object key, every string value and every stream
// body reached from obj through dictionaries, arrays and stream dictionaries
// (references are not followed: other objects have their own keys). Names,
// numbers and keys stay as they are; a stream's /Length follows its body. A
// /Type /XRef stream is never transformed, a /Type /Metadata stream only when
// the document encrypts metadata. Shared and cyclic structures are visited
// once; nesting deeper than kMaxNestingDepth is left alone. The Modified
// flags are kept: this restores or protects the file's value, it is no edit.
// An empty key changes nothing.
void DecryptObject(const TPDFSecurityHandler& crypt, std::string_view key, TPDFObject* obj);
void EncryptObject(const TPDFSecurityHandler& crypt, std::string_view key, TPDFObject* obj);

}  // namespace leafcutter::engine
