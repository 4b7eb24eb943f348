// Growing, erasing and clearing the name index.
#include "engine/objects/NameTable.h"

#include <memory>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine::detail {

TPDFNameEntry* TPDFNameTable::Insert(std::string_view value, std::uint64_t hash) {
  // Growing at half full keeps empty slots, which end the probe loops: with 64 slots, the 33rd
  // entry gives 66 > 64 and doubles the table.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  auto entry = std::make_unique<TPDFNameEntry>();
  entry->value.assign(value);
  entry->hash = hash;
  entry->common = TPDFStructure::IsCommonName(value);
  TPDFNameEntry* raw = entry.release();
  Place(raw);
  ++count_;
  return raw;
}

// The entry must be in this table, since the first probe loop ends only on finding it.
void TPDFNameTable::Erase(TPDFNameEntry* entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = entry->hash & mask;
  while (slots_[i].entry != entry) i = (i + 1) & mask;
  // Backward shift: move later members of the probe run into the gap.
  for (std::size_t j = (i + 1) & mask; slots_[j].entry != nullptr; j = (j + 1) & mask) {
    std::size_t home = slots_[j].hash & mask;
    // A member may fill gap i only if its home lies outside the range after i up to j. With i = 3
    // and j = 5, home 2 moves and home 4 stays; the second form handles wrapping.
    bool movable = (j > i) ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Slot{};
  --count_;
  delete entry;
}

void TPDFNameTable::Clear() {
  for (Slot& slot : slots_) delete slot.entry;
  slots_.clear();
  slots_.shrink_to_fit();
  count_ = 0;
}

void TPDFNameTable::Place(TPDFNameEntry* entry) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = entry->hash & mask;
  while (slots_[i].entry != nullptr) i = (i + 1) & mask;
  slots_[i] = Slot{entry->hash, entry};
}

void TPDFNameTable::Grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  // Sizes stay powers of two, which hash & mask relies on.
  slots_.resize(old.empty() ? 64 : old.size() * 2);
  for (const Slot& slot : old)
    if (slot.entry != nullptr) Place(slot.entry);
}

}  // namespace leafcutter::engine::detail
