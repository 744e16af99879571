// The PAK writer core: an in-memory description of a model (levels of
// detail, parts, meshes, materials, vertices, faces, normals, vectors and
// the textures carried in the file) turned into the byte-exact model file
// that pak_Load reads, and back. The pakbuild tool and the tests' fixtures
// share it.
//
// Everything in the description is what the file holds, field for field:
// - coordinates, normals and vectors in the FILE's axis order; the loader
//   turns a file (x, y, z) into the game's (x, z, -y). Game-axis sources (x
//   right, y up, z forward) convert with pak_GameToFile;
// - lengths are 16.16 in file units, which are twice the world's units: the
//   drawer draws model coordinates at half size and the loader halves the
//   radius, the base height and the switch distances, so the stored values
//   are the doubled ones (1.0 world unit is 16 feet, 2.0 in the file);
// - normals are unit vectors at half length (0x8000), like the drawer's
//   light and eye vectors, so its lighting terms fit their bytes;
// - texture coordinates are 16.16 with 1.0 the whole texture.
//
// File layout written (little-endian; offsets from the start of the file):
//   header (72 bytes), object table {switch distance, object offset} per
//   level of detail, then per level of detail its object record (12 bytes
//   and 44 per part), then per part its mesh (92 bytes) followed by its
//   materials (28), vertices (44), faces (32), normals (16) and vectors (12);
//   the image part (u32 count, image records with run-length coded pixels)
//   starts at the model part's size. Header bytes 56..59 hold the model's
//   animation index (engine sound and part animation, 0..7), which the
//   loader keeps in the model block without reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t PAK_HEADER_SIZE = 72;
constexpr uint32_t PAK_OBJECT_ENTRY_SIZE = 8;
constexpr uint32_t PAK_OBJECT_SIZE = 12;  // followed by the parts
constexpr uint32_t PAK_PART_SIZE = 44;
constexpr uint32_t PAK_MESH_SIZE = 92;
constexpr uint32_t PAK_MATERIAL_SIZE = 28;
constexpr uint32_t PAK_VERTEX_SIZE = 44;
constexpr uint32_t PAK_FACE_SIZE = 32;
constexpr uint32_t PAK_NORMAL_SIZE = 16;
constexpr uint32_t PAK_VECTOR_SIZE = 12;
constexpr uint32_t PAK_IMAGE_HEADER_SIZE = 28;  // followed by the coded pixels
constexpr uint32_t PAK_PALETTE_SIZE = 768;

// Header fields.
constexpr uint32_t PAK_HDR_VERSION = 4;
constexpr uint32_t PAK_HDR_NAME = 8;
constexpr uint32_t PAK_HDR_NAME_SIZE = 36;
constexpr uint32_t PAK_HDR_OBJECTS = 44;
constexpr uint32_t PAK_HDR_RADIUS = 48;
constexpr uint32_t PAK_HDR_BASE = 52;
constexpr uint32_t PAK_HDR_ANIMATION = 56;
constexpr uint32_t PAK_HDR_MODEL_SIZE = 60;
constexpr uint32_t PAK_HDR_IMAGE_END = 64;

// The version pakbuild writes; the loader takes 0x2001..0x10000.
constexpr uint32_t PAK_VERSION = 0x2100;

// Material flags (the raster mode of the material's faces).
enum : uint16_t {
    PAKMAT_TEXTURED = 0x0008,
    PAKMAT_TRANSPARENT = 0x0010,  // texel 0 not drawn
    PAKMAT_DOUBLE_SIDED = 0x0040,
    PAKMAT_SHADE = 0x0080,  // texel or colour is a shade level applied to the frame
    PAKMAT_SHADOW = 0x0100,
    PAKMAT_TRANSLUCENT = 0x0200,
    PAKMAT_SORT_NEAR = 0x0800,
    PAKMAT_SORT_FAR = 0x1000,
    PAKMAT_JITTER = 0x2000,
    PAKMAT_SHIMMER = 0x4000,
    PAKMAT_ALTERNATE = 0x8000,  // colours matched through the alternate table
};
// Material byte 26: back faces use the next material record.
constexpr uint8_t PAKMAT_BACK_NEXT = 127;

// Part flags.
enum : uint8_t {
    PAKPART_NO_SHADE_OFFSET = 0x01,
    PAKPART_LIGHTS = 0x02,  // vertices drawn as light points in the part's colour
    PAKPART_NOT_DRAWN = 0x04,
    PAKPART_LIGHTS_NIGHT = 0x08,
    PAKPART_OWN_FRAME = 0x10,
    PAKPART_NOT_AT_DAY = 0x20,
    PAKPART_HIDDEN = 0x80,
};

// Image flags: byte 14 and byte 15 of the image record.
constexpr uint8_t PAKIMG_SHADE = 0x80;      // byte 14
constexpr uint8_t PAKIMG_ALTERNATE = 0x80;  // byte 15
constexpr uint8_t PAKIMG_KEEP_SIZE = 0x04;  // byte 15

struct PakMaterialDesc {
    std::string name;         // texture name, at most 12 characters (textured)
    uint8_t width_log2 = 0;   // of the texture
    uint8_t height_log2 = 0;
    uint8_t fixed_shade = 0;  // 0: lit by the drawer
    uint8_t rgb[3] = {0, 0, 0};  // solid colour; a shade material's level × 8 in rgb[0]
    uint8_t highlight_gain = 0;
    uint8_t highlight_power = 0;  // 1..3, 0 none
    uint16_t flags = 0;
    uint8_t frames = 0;  // animation frames from this record on (power of two; 0 = 1)
    uint8_t back = 0;    // PAKMAT_BACK_NEXT or 0
};

struct PakVertexDesc {
    int32_t x = 0, y = 0, z = 0;  // file axes
    int32_t u = 0, v = 0;
};

struct PakFaceDesc {
    uint8_t flags = 0;
    uint32_t material = 0;  // index into the mesh's materials
    uint32_t vertex[3] = {0, 0, 0};
    uint32_t normal[3] = {0, 0, 0};
};

struct PakVec3 {
    int32_t x = 0, y = 0, z = 0;
};

struct PakMeshDesc {
    int32_t radius = 0;  // bounding radius (file units), 0: computed from the vertices
    std::vector<PakMaterialDesc> materials;
    std::vector<PakVertexDesc> vertices;
    std::vector<PakFaceDesc> faces;
    std::vector<PakVec3> normals;
    std::vector<PakVec3> vectors;  // eye and attachment points
};

struct PakPartDesc {
    int32_t yaw = 0, pitch = 0, roll = 0;
    uint8_t flags = 0;
    uint8_t rgb[3] = {0, 0, 0};  // light-point colour
    uint8_t jitter = 0;
    uint8_t frame = 0;
    PakMeshDesc mesh;
};

struct PakLodDesc {
    int32_t switch_distance = 0;  // as stored (twice the world distance)
    std::vector<PakPartDesc> parts;
};

struct PakImageDesc {
    std::string name;  // at most 12 characters
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width × height, rows top first
    uint8_t flags = 0;        // byte 14 (PAKIMG_SHADE)
    uint8_t match_flags = 0;  // byte 15 (PAKIMG_ALTERNATE, PAKIMG_KEEP_SIZE)
    bool has_palette = false;
    uint8_t palette[PAK_PALETTE_SIZE] = {};
};

struct PakModelDesc {
    uint32_t version = PAK_VERSION;
    std::string name;       // at most 36 characters, padded with blanks
    int32_t radius = 0;     // as stored; 0: computed from the vertices
    int32_t base_height = 0;  // as stored
    uint32_t animation = 0;   // animation index 0..7
    std::vector<PakLodDesc> lods;
    std::vector<PakImageDesc> images;
};

// Game axes (x right, y up, z forward) to the file's order.
inline PakVec3 pak_GameToFile(int32_t x, int32_t y, int32_t z) { return PakVec3{x, -z, y}; }
// A length in the file's 16.16 units from a number.
int32_t pak_Fixed(double value);

// The whole file. Refuses (empty result, reason in error) a description the
// file cannot hold: names too long, indices past their tables, pixel counts
// unlike width × height. The loader's own limits (faces per level of detail,
// texture table) are checked by pak_CheckLimits, so fixtures can break them.
std::vector<uint8_t> pak_WriteModel(const PakModelDesc& model, std::string* error);
// pak_WriteModel into a file; false with error set when it fails.
bool pak_SaveModel(const PakModelDesc& model, const char* path, std::string* error);

// The loader's limits, for a set of models loaded together: at most 900
// faces per level of detail of each model, and at most 3000 texture
// table entries over the set (one per distinct texture name, one per solid
// colour material). Returns the first rule broken, or an empty text.
constexpr uint32_t PAK_FACE_LIMIT = 900;
constexpr uint32_t PAK_TABLE_LIMIT = 3000;
std::string pak_CheckLimits(const std::vector<const PakModelDesc*>& models);
// The table entries one model takes by itself (distinct textures + colours).
uint32_t pak_TableEntries(const PakModelDesc& model);

// Run-length codes width × height pixels the way PCX rows are coded (runs of
// at most 63, a single byte below 0xC0 stands for itself), appended to out.
void pak_EncodeRle(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out);

// Reads a file back into a description, checking every size, offset, count
// and index against the file: false with the reason in error for anything
// out of place. Images are decoded.
bool pak_ReadModel(const uint8_t* data, uint32_t size, PakModelDesc* model, std::string* error);
