// The object table every road reads a file through (the full loader and the
// direct-access reader alike): built from the cross-reference reader's
// events (newest entry wins, free entries ignored, trailers merged
// newest first), with byte ranges per object, and rebuilt from a scan of the
// whole file when the cross-reference data is unusable. One repair policy:
// the scan's objects (the last header of a number counts), the members of
// the object streams among them, and the catalog found among them when the
// trailer leads to none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/ObjectModel.h"

namespace leafcutter::engine {

// The repair scan: finds every "n g obj" header in a file image and the last
// trailer dictionary text. Runs in one pass, linear in the image size.
class TPDFRepairScan {
 public:
  // Scans image (offsets 0-based). Earlier results are replaced.
  void ScanFile(std::string_view image);

  // Headers found, in file order; a number found several times is listed
  // each time. Index outside 0..FoundCount-1 gives 0.
  std::size_t FoundCount() const { return found_.size(); }
  std::int32_t FoundNumber(std::size_t index) const;
  std::int32_t FoundGeneration(std::size_t index) const;
  // Offset of the first digit of the object number.
  std::int64_t FoundOffset(std::size_t index) const;
  // "<<" ... ">>" after the last "trailer" (empty when none).
  const std::string& FoundTrailer() const { return trailer_; }
  // What the scan saw, one CR LF terminated line per fact.
  const std::string& ScanLog() const { return log_; }

 private:
  struct Found {
    std::int32_t Number;
    std::int32_t Generation;
    std::int64_t Offset;
  };
  std::vector<Found> found_;
  std::string trailer_;
  std::string log_;
};

// Finds an object whose cross-reference offset is wrong by its "n g obj"
// header: a header within a few bytes of the stated offset is taken as it
// is; otherwise the one of the same number and generation nearest to that
// offset anywhere in the file (the file is scanned once, on first need).
// Both the full loader's table and the direct-access reader use it.
class TPDFObjectLocator {
 public:
  explicit TPDFObjectLocator(std::string_view image) : image_(image) {}

  // Whether the header of (number, generation) starts within a few bytes of offset.
  bool HeaderNear(std::int64_t offset, std::int32_t number, std::int32_t generation) const;
  // Where that header starts: offset itself when HeaderNear, else the
  // nearest such header in the file; -1 when the file holds none.
  std::int64_t Locate(std::int32_t number, std::int32_t generation, std::int64_t offset);
  // The scan's headers (after a Locate that needed it): number -> offsets.
  const TPDFRepairScan* Scan() const { return scanned_ ? &scan_ : nullptr; }

 private:
  std::string_view image_;
  bool scanned_ = false;
  TPDFRepairScan scan_;
};

// One object of the table.
struct TPDFXRefRow {
  std::int32_t ObjectNumber = 0;
  std::int32_t Generation = 0;
  std::int64_t Offset = 0;  // file offset of an in-use object
  std::int64_t Length = 0;  // bytes up to the next known boundary; 0 for compressed rows
  bool InUse = true;
  bool Compressed = false;
  std::int32_t StreamObjNum = 0;  // compressed rows: the object stream
  std::int32_t StreamIndex = 0;   // and the index inside it
};

// The object table of a file, for every road.
class TPDFXRefTable {
 public:
  // Reads the cross-reference data of image (offsets 0-based): startxref,
  // every section through /XRefStm and /Prev (counted from the file's start,
  // or from a header that follows junk when that is where the objects are),
  // the off-by-one correction, and the repair scan when the read failed,
  // gave no trailer or no object in use, or more than 5 rows all sit at
  // offset 0. Trailers are parsed into pool (they belong to the pool).
  // Never throws on bad data; an unusable file gives no rows and no trailer.
  // With scanOnly the cross-reference data is not read: the table comes from
  // the repair scan alone.
  void Build(std::string_view image, TPDFStructure& pool, bool scanOnly = false);

  // Accepted rows of objects in use, in file order (members of object
  // streams first). Rows with a negative generation are left out.
  const std::vector<TPDFXRefRow>& Rows() const { return rows_; }
  // The newest trailer without /Prev /Type /W /Index /Length /Filter
  // /DecodeParms /XRefStm, with what older trailers hold that it lacks; after
  // a repair the scan's trailer (else the one read), with /Root set to the
  // catalog found when it led to none. nullptr when none was found (after a
  // repair also when no catalog was found).
  TPDFDictionary* Trailer() const { return trailer_; }
  bool Repaired() const { return repaired_; }
  // The repair set /Root to a catalog found among the objects.
  bool CatalogFound() const { return catalogFound_; }
  // The sections were read with offsets counted from a header that follows
  // junk (Rows() hold file offsets all the same).
  bool RelativeOffsets() const { return relative_; }
  // Highest object number met in cross-reference data (or the scan).
  std::int32_t HighestObjectNumber() const { return highest_; }
  // Offsets of the sections read (those that did not fail).
  const std::vector<std::int64_t>& SectionOffsets() const { return sections_; }
  // The startxref offset when the read succeeded, else 0.
  std::int64_t StartXRef() const { return startXRef_; }
  bool ReadSucceeded() const { return readOk_; }
  bool SawXRefStream() const { return sawXRefStream_; }
  // The scan's log after a repair (empty otherwise).
  const std::string& ScanLog() const { return scanLog_; }
  // Objects found away from the offset the table gave: (number, stated
  // offset, where the header was found).
  struct TMoved {
    std::int32_t ObjectNumber;
    std::int64_t Stated;
    std::int64_t Found;
  };
  const std::vector<TMoved>& Moved() const { return moved_; }

 private:
  void Reset();
  // Reads the sections of image (offsets in it count from base in the file).
  void ReadSections(std::string_view image, std::int64_t base, std::int64_t startXRef, TPDFStructure& pool);
  // How many of the first in-use rows (by number) start with their header.
  int HeaderHits(std::string_view image) const;
  void Repair(std::string_view image, TPDFStructure& pool);
  void ComputeRanges(std::size_t imageSize);
  void LocateObjects(std::string_view image);

  std::vector<TPDFXRefRow> rows_;
  bool relative_ = false;
  bool catalogFound_ = false;
  std::vector<std::int64_t> sections_;
  TPDFDictionary* trailer_ = nullptr;
  bool repaired_ = false;
  bool readOk_ = false;
  bool sawXRefStream_ = false;
  std::int32_t highest_ = 0;
  std::int64_t startXRef_ = 0;
  std::string scanLog_;
  std::vector<TMoved> moved_;
};

}  // namespace leafcutter::engine
