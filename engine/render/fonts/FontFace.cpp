// FreeType faces and their outlines.
#include "engine/render/fonts/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_FONT_FORMATS_H
#include FT_CID_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <list>

#include "engine/render/fonts/FontLimits.h"

namespace leafcutter::engine::render {
namespace {

FT_Face AsFace(void* f) { return static_cast<FT_Face>(f); }

struct TOutlineSink {
  TPDFPathData* Path;
  double Scale;
  bool Open = false;
  bool TooBig = false;
  void Point(const FT_Vector* v) { Path->Points.push_back({v->x * Scale, v->y * Scale}); }
  bool Full() {
    if (Path->Points.size() > kMaxGlyphPoints) TooBig = true;
    return TooBig;
  }
};

int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  if (s->Full()) return 1;
  if (s->Open) s->Path->Ops.push_back(TPDFPathData::Op::Close);
  s->Path->Ops.push_back(TPDFPathData::Op::Move);
  s->Point(to);
  s->Open = true;
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  if (s->Full()) return 1;
  s->Path->Ops.push_back(TPDFPathData::Op::Line);
  s->Point(to);
  return 0;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  if (s->Full()) return 1;
  s->Path->Ops.push_back(TPDFPathData::Op::Quad);
  s->Point(control);
  s->Point(to);
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<TOutlineSink*>(user);
  if (s->Full()) return 1;
  s->Path->Ops.push_back(TPDFPathData::Op::Cubic);
  s->Point(c1);
  s->Point(c2);
  s->Point(to);
  return 0;
}

// The process-wide face cache: most recently used first.
struct TFaceCache {
  std::mutex Mutex;
  struct TEntry {
    std::string Key;  // "b:" + hash for bytes, "f:" + path for files
    std::shared_ptr<TPDFFontFace> Face;
  };
  std::list<TEntry> Entries;

  std::shared_ptr<TPDFFontFace> Find(const std::string& key, const std::string* bytes) {
    for (auto it = Entries.begin(); it != Entries.end(); ++it) {
      if (it->Key != key) continue;
      Entries.splice(Entries.begin(), Entries, it);
      return Entries.front().Face;
    }
    return nullptr;
  }
  void Add(std::string key, std::shared_ptr<TPDFFontFace> face) {
    Entries.push_front({std::move(key), std::move(face)});
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (auto it = Entries.begin(); it != Entries.end();) {
      ++count;
      bytes += it->Face->ByteSize();
      if (count > kMaxSharedFaces || bytes > kMaxSharedFaceBytes) {
        it = Entries.erase(it);  // documents still using it keep it alive
      } else {
        ++it;
      }
    }
  }
};

TFaceCache& Cache() {
  static TFaceCache cache;
  return cache;
}

std::string BytesKey(const std::string& bytes, int faceIndex) {
  // FNV-1a over the whole program, with size and face index: collisions
  // are then compared byte for byte below.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return "b:" + std::to_string(h) + ":" + std::to_string(bytes.size()) + ":" + std::to_string(faceIndex);
}

}  // namespace

std::shared_ptr<TPDFFontFace> TPDFFontFace::FromBytes(std::string bytes, int faceIndex) {
  if (bytes.empty() || bytes.size() > kMaxEmbeddedFontBytes) return nullptr;
  const std::string key = BytesKey(bytes, faceIndex);
  TFaceCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.Mutex);
    if (auto face = cache.Find(key, &bytes); face && face->bytes_ == bytes) return face;
  }
  std::shared_ptr<TPDFFontFace> face(new TPDFFontFace());
  face->bytes_ = std::move(bytes);
  if (!face->Open(faceIndex, nullptr)) return nullptr;
  std::lock_guard<std::mutex> lock(cache.Mutex);
  cache.Add(key, face);
  return face;
}

std::shared_ptr<TPDFFontFace> TPDFFontFace::FromFile(const std::string& path, int faceIndex) {
  const std::string key = "f:" + std::to_string(faceIndex) + ":" + path;
  TFaceCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.Mutex);
    if (auto face = cache.Find(key, nullptr)) return face;
  }
  std::shared_ptr<TPDFFontFace> face(new TPDFFontFace());
  if (!face->Open(faceIndex, &path)) return nullptr;
  std::lock_guard<std::mutex> lock(cache.Mutex);
  cache.Add(key, face);
  return face;
}

void TPDFFontFace::ClearCache() {
  TFaceCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.Mutex);
  cache.Entries.clear();
}

TPDFFontFace::~TPDFFontFace() {
  if (face_ != nullptr) FT_Done_Face(AsFace(face_));
  if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool TPDFFontFace::Open(int faceIndex, const std::string* path) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  library_ = library;
  FT_Face face = nullptr;
  const FT_Error error = path != nullptr
                             ? FT_New_Face(library, path->c_str(), faceIndex, &face)
                             : FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                                                  static_cast<FT_Long>(bytes_.size()), faceIndex, &face);
  if (error != 0 || face == nullptr) return false;
  face_ = face;
  const char* format = FT_Get_Font_Format(face);
  const std::string_view f = format != nullptr ? format : "";
  format_ = f == "TrueType"                        ? TFormat::TrueType
            : f == "CFF"                           ? TFormat::CFF
            : (f == "Type 1" || f == "CID Type 1") ? TFormat::Type1
                                                   : TFormat::Other;
  sfnt_ = FT_IS_SFNT(face);
  cidKeyed_ = FT_IS_CID_KEYED(face);
  glyphNames_ = FT_HAS_GLYPH_NAMES(face);
  unitsPerEm_ = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  glyphCount_ = face->num_glyphs;
  return true;
}

std::shared_ptr<const TPDFPathData> TPDFFontFace::Outline(std::uint32_t glyph) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = outlines_.find(glyph); it != outlines_.end()) return it->second;
  FT_Face face = AsFace(face_);
  std::shared_ptr<TPDFPathData> path;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    path = std::make_shared<TPDFPathData>();
    TOutlineSink sink{path.get(), 1000.0 / unitsPerEm_};
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
    if (sink.TooBig) {
      path.reset();
    } else if (sink.Open) {
      path->Ops.push_back(TPDFPathData::Op::Close);
    }
    // Shared and never changed again: hashed once for the painter's glyph cache.
    if (path) path->Freeze();
  }
  if (outlines_.size() < kMaxCachedGlyphsPerFont) outlines_.emplace(glyph, path);
  return path;
}

double TPDFFontFace::Advance(std::uint32_t glyph) {
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = AsFace(face_);
  FT_Fixed advance = 0;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return 0;
  advance = face->glyph->metrics.horiAdvance;
  return advance * 1000.0 / unitsPerEm_;
}

std::uint32_t TPDFFontFace::NameIndex(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = AsFace(face_);
  if (!FT_HAS_GLYPH_NAMES(face)) return 0;
  return FT_Get_Name_Index(face, name.c_str());
}

bool TPDFFontFace::SelectCmap(int platform, int encoding) {
  FT_Face face = AsFace(face_);
  for (int i = 0; i < face->num_charmaps; ++i) {
    FT_CharMap map = face->charmaps[i];
    if (map->platform_id == platform && map->encoding_id == encoding) {
      return FT_Set_Charmap(face, map) == 0;
    }
  }
  return false;
}

bool TPDFFontFace::HasCmap(int platform, int encoding) {
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = AsFace(face_);
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding) return true;
  }
  return false;
}

std::uint32_t TPDFFontFace::CmapIndex(int platform, int encoding, std::uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SelectCmap(platform, encoding)) return 0;
  return FT_Get_Char_Index(AsFace(face_), code);
}

std::uint32_t TPDFFontFace::UnicodeIndex(std::uint32_t unicode) {
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = AsFace(face_);
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return 0;
  return FT_Get_Char_Index(face, unicode);
}

bool TPDFFontFace::SelectBuiltin() {
  FT_Face face = AsFace(face_);
  for (FT_Encoding e : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_EXPERT, FT_ENCODING_ADOBE_STANDARD,
                        FT_ENCODING_ADOBE_LATIN_1}) {
    if (FT_Select_Charmap(face, e) == 0) return true;
  }
  return false;
}

bool TPDFFontFace::HasBuiltinEncoding() {
  std::lock_guard<std::mutex> lock(mutex_);
  return SelectBuiltin();
}

std::uint32_t TPDFFontFace::BuiltinIndex(std::uint32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SelectBuiltin()) return 0;
  return FT_Get_Char_Index(AsFace(face_), code);
}

std::uint32_t TPDFFontFace::GlyphForCid(std::uint32_t cid) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cidMapBuilt_) {
    cidMapBuilt_ = true;
    FT_Face face = AsFace(face_);
    FT_Bool isCid = 0;
    if (sfnt_ && format_ == TFormat::CFF && FT_Get_CID_Is_Internally_CID_Keyed(face, &isCid) == 0 && isCid) {
      for (FT_Long g = 0; g < face->num_glyphs && g < 65536; ++g) {
        FT_UInt c = 0;
        if (FT_Get_CID_From_Glyph_Index(face, static_cast<FT_UInt>(g), &c) == 0) cidToGlyph_.emplace(c, g);
      }
    }
  }
  auto it = cidToGlyph_.find(cid);
  return it != cidToGlyph_.end() ? it->second : 0;
}

std::string TPDFFontFace::GlyphName(std::uint32_t glyph) {
  std::lock_guard<std::mutex> lock(mutex_);
  FT_Face face = AsFace(face_);
  if (!FT_HAS_GLYPH_NAMES(face)) return {};
  char buffer[128] = {};
  if (FT_Get_Glyph_Name(face, glyph, buffer, sizeof buffer) != 0) return {};
  return buffer;
}

}  // namespace leafcutter::engine::render
