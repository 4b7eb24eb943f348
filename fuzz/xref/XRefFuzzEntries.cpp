// Fuzz entry points for the cross-reference reader, object table and scan.
#include "fuzz/xref/XRefFuzzEntries.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/objects/ObjectModel.h"
#include "engine/objects/XRefReader.h"
#include "engine/objects/XRefTable.h"

namespace leafcutter::fuzzing {

namespace {

// Loads every object of the table the way the document does, so that byte
// ranges and object-stream lookups are exercised too.
class FuzzDocument : public engine::TPDFIndObjOwner {
 public:
  // Builds the table first, then makes one object per row from the recorded position. Values are
  // fetched later by LoadAll, when the map is complete and references to other objects can be
  // looked up.
  explicit FuzzDocument(std::string_view image) : image_(image) {
    table_.Build(image_, pool_);
    for (const auto& row : table_.Rows()) {
      // When the table holds several rows for one object number, the first row wins.
      if (objects_.count(row.ObjectNumber) != 0) continue;
      auto obj = std::make_unique<engine::TPDFIndObj>(*this, row.ObjectNumber, row.Generation);
      obj->Start = static_cast<std::size_t>(row.Offset);
      obj->Length = static_cast<std::size_t>(row.Length);
      obj->InObjectStream = row.Compressed;
      obj->StreamObjNum = row.StreamObjNum;
      obj->StreamIndex = row.StreamIndex;
      objects_[row.ObjectNumber] = std::move(obj);
    }
  }
  void LoadAll() {
    for (auto& [n, obj] : objects_) obj->GetValue();
  }
  std::string_view FileImage() const override { return image_; }
  engine::TPDFStructure& ObjectPool() override { return pool_; }
  // Gives a null pointer for a number that has no row in the table.
  engine::TPDFObject* ResolveObjectNumber(std::int32_t n) override {
    auto it = objects_.find(n);
    return it == objects_.end() ? nullptr : it->second->GetValue();
  }
  // Resolves the containing object stream through the same map, so loading a compressed object may
  // load its stream first. A missing stream is passed on as a null pointer.
  std::string ObjectStreamMemberText(const engine::TPDFIndObj& obj) override {
    return engine::ObjectStreamMemberText(ResolveObjectNumber(obj.StreamObjNum), obj.ObjectNumber,
                                          obj.Generation, obj.StreamIndex);
  }

 private:
  // A view, not a copy: the fuzz input must outlive this object.
  std::string_view image_;
  engine::TPDFStructure pool_;
  engine::TPDFXRefTable table_;
  // Declared last, so the objects are destroyed before the pool and the table.
  std::map<std::int32_t, std::unique_ptr<engine::TPDFIndObj>> objects_;
};

}  // namespace

void FuzzXRefTable(const std::uint8_t* data, std::size_t size) {
  std::string_view image(reinterpret_cast<const char*>(data), size);
  std::string version;
  // The version is read only to exercise the header parser; the table is built whatever the
  // result.
  engine::ReadHeaderVersion(image, version);
  FuzzDocument doc(image);
  doc.LoadAll();
}

void FuzzRepairScan(const std::uint8_t* data, std::size_t size) {
  engine::TPDFRepairScan scan;
  scan.ScanFile(std::string_view(reinterpret_cast<const char*>(data), size));
  // Asks for the offset of each object found, so the accessor runs over the full index range.
  for (std::size_t i = 0; i < scan.FoundCount(); ++i) (void)scan.FoundOffset(i);
}

}  // namespace leafcutter::fuzzing
