// The model loader: reads a ".pak" file, checks every size, offset, count
// and index of its model part once, builds the drawer's view of the model
// behind the file bytes in the same block, and fills the shared texture
// table from the file's images, PCX files and solid colours.
#include "render/pak.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/display/image.h"
#include "engine/display/pal.h"
#include "engine/files/file.h"
#include "engine/memory/mem.h"
#include "engine/system/settings.h"
#include "engine/system/sysmgr.h"
#include "platform/platform.h"
#include "sim/game.h"
#include "sim/proto.h"

// Entries below count are in use. The image loads raise count only after the entry is filled, so a
// slot abandoned on failure is simply reused by the next load.
PakTextureTable PakTexture;
// Static fallback pictures shared by every material whose image can't be had, so nothing may free
// them: pak_LoadTexture and table_RollBack both test for them.
uint8_t PakDefaultTexture[PAK_DEFAULT_SIZE * PAK_DEFAULT_SIZE];
uint8_t PakDefaultShadeTexture[PAK_DEFAULT_SIZE * PAK_DEFAULT_SIZE];
// fatal_exit is a pointer that starts as sys_FatalExit. The callers of the failure routines still
// return an error afterwards, so a replacement that returns leaves the loader consistent.
PakLoaderState Pak = {{}, 0, 0, nullptr, sys_FatalExit};

namespace {

// The file's records.
constexpr uint32_t kHeaderSize = 72;
constexpr uint32_t kHdrVersion = 4, kHdrName = 8, kHdrNameSize = 36, kHdrObjects = 44, kHdrRadius = 48,
                   kHdrBase = 52, kHdrModelSize = 60, kHdrImageEnd = 64;
// An entry in the table behind the header is the switch distance, then the offset of the object's
// record.
constexpr uint32_t kObjectEntrySize = 8;
// The part records follow directly behind the 12 bytes of the object record.
constexpr uint32_t kObjectSize = 12, kObjParts = 4;
// A part starts with its mesh's offset, then yaw, pitch and roll. Several parts may name the same
// mesh.
constexpr uint32_t kPartSize = 44, kPartFlags = 16, kPartRgb = 17, kPartJitter = 26, kPartFrame = 31;
// Five counts stand at 44 and six offsets at 68, both in the order materials, vertices, faces,
// normals, vectors. The sixth offset has no count; it leads to the extra data.
constexpr uint32_t kMeshSize = 92, kMeshRadius = 16, kMeshCounts = 44, kMeshOffsets = 68;
constexpr uint32_t kMaterialSize = 28, kVertexSize = 44, kFaceSize = 32, kNormalSize = 16, kVectorSize = 12;
constexpr uint32_t kMatNameSize = 13;
// An image header holds the name at 0, the palette word at 12, kind and match bytes at 14 and 15,
// then width, height and coded length at 16, 20 and 24. The coded bytes follow, then the palette
// if there is one.
constexpr uint32_t kImageHeaderSize = 28, kImageNameSize = 12, kPaletteSize = 768;

// Our structures go behind the file bytes, each array aligned for pointers.
constexpr uint64_t kAlign = 8;
// Rounds up to a multiple of 8: 13 + 7 = 20, and clearing the low three bits gives 16; 16 stays
// 16.
inline uint64_t align_Up(uint64_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

// Whether count records starting at offset lie within size bytes. Subtracting and dividing avoids
// the overflow that offset + count * record could have: with size 100, offset 72 and record 8, 28
// / 8 allows 3 records. record must not be zero.
inline bool fits(uint64_t offset, uint64_t count, uint64_t record, uint64_t size) {
    return offset <= size && count <= (size - offset) / record;
}

// The index of the record an offset names in an array of count records at
// base; -1 when it names none (outside, or not at a record's start).
inline int64_t record_Index(uint32_t offset, uint32_t base, uint32_t count, uint32_t record) {
    // Without this test the unsigned subtraction below would wrap to a large number.
    if (offset < base) return -1;
    uint32_t rel = offset - base;
    // With base 100 and 28-byte records, offset 156 is 56 bytes in and gives index 2, while 150
    // falls inside a record and is refused.
    if (rel % record) return -1;
    return rel / record < count ? (int64_t)(rel / record) : -1;
}

// Negates through unsigned arithmetic because negating the lowest int32_t is undefined as a signed
// operation; here that value comes back unchanged.
inline int32_t negate(int32_t v) { return (int32_t)(0u - (uint32_t)v); }

// 256 gives 8, and so does 300, as the fraction is dropped. Both 0 and 1 give 0.
uint8_t log2_Floor(uint32_t v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        n++;
    }
    return n;
}

// Copies up to the field's end, a zero byte or one short of capacity, then zeroes the remainder.
// The result is terminated even when the file's field is not; capacity must be at least 1.
void copy_Name(char* out, uint32_t capacity, const uint8_t* in, uint32_t field) {
    uint32_t n = 0;
    while (n < field && n + 1 < capacity && in[n]) {
        out[n] = (char)in[n];
        n++;
    }
    std::memset(out + n, 0, capacity - n);
}

void show_Box(const char* text, const char* caption) { plat_MessageBox(SysMgr.main_window, text, caption); }

// Matches through the alternate candidate table for the length of one call.
struct AlternateTable {
    const uint8_t* saved;
    // The current table is saved even when no switch is made, so the destructor can restore it
    // without a condition. With no alternate table set, matching goes on through the current one.
    explicit AlternateTable(bool on) : saved(Palette.candidates) {
        if (on && Pak.alternate_table) pal_SetCandidateTable(Pak.alternate_table);
    }
    ~AlternateTable() { pal_SetCandidateTable(saved); }
};

// Reports the full table itself through pak_Fail; a caller only has to release what it holds and
// return failure.
bool table_HasRoom() {
    if (PakTexture.count < PAK_TEXTURE_SLOTS) return true;
    pak_Fail("Material Limited exceeded!");
    return false;
}

// The coded bytes that give count pixels: the pixels the data holds, at
// most count (the same reading as pcx_UnpackRle).
uint64_t rle_Length(const uint8_t* source, uint32_t size, uint64_t count) {
    uint64_t out = 0;
    uint32_t in = 0;
    while (out < count && in < size) {
        // A byte below 0xC0 is one pixel. From 0xC0 up it is a run whose length is the byte less
        // 0xC0, with the pixel value next: C3 10 stands for three pixels of 0x10, and C0 for none.
        uint8_t b = source[in++];
        if (b < 0xC0) {
            out++;
            continue;
        }
        // A run byte at the very end has no value behind it, so it adds nothing.
        if (in >= size) break;
        in++;
        out += b - 0xC0u;
    }
    // The last run may go past the image, so the total is held to count.
    return out < count ? out : count;
}

// ---------------------------------------------------------------------------
// Checking the model part and sizing our view of it.

struct Plan {
    const uint8_t* file;
    uint32_t size;       // of the model part
    uint32_t objects;
    uint32_t parts;      // part records over all levels of detail
    // Allocated by plan_Model and still needed by build_Model; pak_Load frees it on success and
    // failure alike.
    uint32_t* meshes;    // distinct mesh offsets, sorted (scratch)
    uint32_t mesh_count;
    uint64_t bytes;      // of our view
    // Keeps a small file with large counts, or many objects sharing one part list, from asking for
    // unlimited memory.
    uint64_t budget;     // at most this many
    bool no_memory;      // the scratch block for the mesh list could not be had
};

// Adds one array to the planned size. The division comes first so that count * record can't
// overflow. The sizes must be rounded just as Carver::take rounds them, or the built view would
// outgrow its block.
bool plan_Add(Plan& p, uint64_t count, uint64_t record) {
    if (count > p.budget / record) return false;
    p.bytes += align_Up(count * record);
    return p.bytes <= p.budget;
}

// Whether the face's material, as the drawer may use it (the next record
// for back faces, or a later frame), lies in the mesh.
bool check_FaceMaterial(const uint8_t* f, uint32_t material_off, int64_t index, uint32_t count) {
    // Finds the highest material index the face can reach and compares it with the count. A face
    // at index 2 with 4 frames reaches index 5, so the mesh needs 6 materials; a frame count of 0
    // is treated as 1.
    const uint8_t* m = f + material_off + (uint32_t)index * kMaterialSize;
    uint32_t frames = m[25], back = m[26];
    uint64_t last = (uint64_t)index + (back == PAK_BACK_NEXT ? 1 : (frames ? frames - 1 : 0));
    return last < count;
}

// Checks the mesh record, its five arrays and every reference in its faces, and adds the arrays to
// the plan. build_Mesh repeats none of this and indexes with the results directly, so a new file
// reference has to be checked here first.
bool check_Mesh(Plan& p, uint32_t off) {
    const uint8_t* f = p.file;
    if (!fits(off, 1, kMeshSize, p.size)) return false;
    uint32_t c[5], o[6];
    for (int k = 0; k < 5; k++) c[k] = proto_U32(f, off + kMeshCounts + 4 * k);
    for (int k = 0; k < 6; k++) o[k] = proto_U32(f, off + kMeshOffsets + 4 * k);
    static const uint32_t kRecord[5] = {kMaterialSize, kVertexSize, kFaceSize, kNormalSize, kVectorSize};
    static const uint32_t kOurs[5] = {sizeof(ModelMaterial), sizeof(RenderVertex), sizeof(ModelFace),
                                      sizeof(ModelNormal), sizeof(ModelVector)};
    for (int k = 0; k < 5; k++) {
        // The offset of an empty array is not looked at, so it may hold anything.
        if (c[k] && !fits(o[k], c[k], kRecord[k], p.size)) return false;
        if (!plan_Add(p, c[k], kOurs[k])) return false;
    }
    for (uint32_t i = 0; i < c[2]; i++) {
        uint32_t face = o[2] + i * kFaceSize;
        int64_t m = record_Index(proto_U32(f, face + 4), o[0], c[0], kMaterialSize);
        if (m < 0 || !check_FaceMaterial(f, o[0], m, c[0])) return false;
        for (int k = 0; k < 3; k++) {
            if (record_Index(proto_U32(f, face + 8 + 4 * k), o[1], c[1], kVertexSize) < 0) return false;
            // A mesh may have no normals; its faces then get null normal pointers and the file's
            // references are ignored.
            if (c[3] && record_Index(proto_U32(f, face + 20 + 4 * k), o[3], c[3], kNormalSize) < 0) return false;
        }
    }
    return true;
}

// Objects and parts first, then every mesh once.
bool plan_Model(Plan& p) {
    const uint8_t* f = p.file;
    if (p.size < kHeaderSize) return false;
    p.objects = proto_U32(f, kHdrObjects);
    // Once the table is known to fit, the offsets computed from i in both loops below can't leave
    // the file.
    if (!fits(kHeaderSize, p.objects, kObjectEntrySize, p.size)) return false;
    p.bytes = align_Up(sizeof(PakModel));
    if (!plan_Add(p, p.objects, sizeof(PakObject))) return false;
    p.parts = 0;
    for (uint32_t i = 0; i < p.objects; i++) {
        uint32_t off = proto_U32(f, kHeaderSize + i * kObjectEntrySize + 4);
        if (!fits(off, 1, kObjectSize, p.size)) return false;
        uint32_t n = proto_U32(f, off + kObjParts);
        // The object record was found to fit just above, so off + kObjectSize can't wrap.
        if (n > PAK_MAX_PARTS || !fits(off + kObjectSize, n, kPartSize, p.size)) return false;
        p.parts += n;
        if (!plan_Add(p, n, sizeof(ModelPart))) return false;
    }
    // Without parts there are no meshes to list; mesh_count stays 0 and the scratch allocation is
    // skipped.
    if (!p.parts) return true;
    p.meshes = (uint32_t*)mem_ScratchAlloc(p.parts * 4);
    if (!p.meshes) {
        p.no_memory = true;
        return false;
    }
    uint32_t k = 0;
    for (uint32_t i = 0; i < p.objects; i++) {
        uint32_t off = proto_U32(f, kHeaderSize + i * kObjectEntrySize + 4);
        uint32_t n = proto_U32(f, off + kObjParts);
        for (uint32_t j = 0; j < n; j++) p.meshes[k++] = proto_U32(f, off + kObjectSize + j * kPartSize);
    }
    // Reduces the list to distinct offsets, so a shared mesh is checked and built once: 400, 200,
    // 400 becomes 200, 400. build_Model's binary search depends on this sorted order.
    std::sort(p.meshes, p.meshes + k);
    p.mesh_count = (uint32_t)(std::unique(p.meshes, p.meshes + k) - p.meshes);
    if (!plan_Add(p, p.mesh_count, sizeof(ModelMesh))) return false;
    for (uint32_t i = 0; i < p.mesh_count; i++)
        if (!check_Mesh(p, p.meshes[i])) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Building the view from a checked plan.

struct Carver {
    // The next free byte of the block. Nothing here checks for the end; the space is enough
    // because plan_Model added up the same counts and structure sizes.
    uint8_t* at;
    template <class T>
    T* take(uint32_t count) {
        // An empty array gets a null pointer and takes no space.
        T* r = count ? (T*)at : nullptr;
        at += align_Up((uint64_t)count * sizeof(T));
        return r;
    }
};

// Turns one checked mesh record into structures with pointers in place of file offsets. It must
// run only on an offset that check_Mesh accepted, since a record_Index of -1 would be used as an
// index here.
void build_Mesh(ModelMesh& m, const uint8_t* f, uint32_t size, uint32_t off, Carver& cv) {
    uint32_t c[5], o[6];
    for (int k = 0; k < 5; k++) c[k] = proto_U32(f, off + kMeshCounts + 4 * k);
    for (int k = 0; k < 6; k++) o[k] = proto_U32(f, off + kMeshOffsets + 4 * k);
    m = ModelMesh{};
    m.radius = proto_I32(f, off + kMeshRadius);
    m.material_count = c[0];
    m.vertex_count = c[1];
    m.face_count = c[2];
    m.normal_count = c[3];
    m.vector_count = c[4];
    m.materials = cv.take<ModelMaterial>(c[0]);
    m.vertices = cv.take<RenderVertex>(c[1]);
    m.faces = cv.take<ModelFace>(c[2]);
    m.normals = cv.take<ModelNormal>(c[3]);
    m.vectors = cv.take<ModelVector>(c[4]);
    // The extra data is optional and has no length in the file, so it is taken to run to the end
    // of the model part. It points into the file bytes, which therefore stay in the block with the
    // model.
    if (o[5] && o[5] < size) {
        m.extra = f + o[5];
        m.extra_size = size - o[5];
    }
    for (uint32_t i = 0; i < c[0]; i++) {
        const uint8_t* r = f + o[0] + i * kMaterialSize;
        ModelMaterial& t = m.materials[i];
        t = ModelMaterial{};
        copy_Name(t.name, sizeof t.name, r, kMatNameSize);
        t.width_log2 = r[13];
        t.height_log2 = r[14];
        t.fixed_shade = r[15];
        t.rgb[0] = r[16];
        t.rgb[1] = r[17];
        t.rgb[2] = r[18];
        // A starting value only: pak_SetColourMaterial replaces it for materials without a
        // texture.
        t.colour = r[16];
        t.highlight_gain = r[20];
        t.highlight_power = r[21];
        t.flags = proto_U16(r, 22);
        t.frames = r[25];
        t.back_face = r[26];
    }
    for (uint32_t i = 0; i < c[1]; i++) {
        const uint8_t* r = f + o[1] + i * kVertexSize;
        int32_t w[11];
        for (int k = 0; k < 11; k++) w[k] = proto_I32(r, 4 * k);
        // The eleven file words go in order into RenderVertex, so its members must keep the order
        // of the file's record.
        m.vertices[i] = RenderVertex{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]};
    }
    for (uint32_t i = 0; i < c[3]; i++) {
        const uint8_t* r = f + o[3] + i * kNormalSize;
        ModelNormal& n = m.normals[i];
        n.x = proto_I32(r, 0);
        n.y = proto_I32(r, 4);
        n.z = proto_I32(r, 8);
        std::memcpy(n.cache, r + 12, 4);
    }
    for (uint32_t i = 0; i < c[4]; i++) {
        const uint8_t* r = f + o[4] + i * kVectorSize;
        m.vectors[i] = ModelVector{proto_I32(r, 0), proto_I32(r, 4), proto_I32(r, 8)};
    }
    for (uint32_t i = 0; i < c[2]; i++) {
        const uint8_t* r = f + o[2] + i * kFaceSize;
        ModelFace& t = m.faces[i];
        t.flags = r[0];
        t.facing = r[1];
        t.word = proto_U16(r, 2);
        t.material = &m.materials[record_Index(proto_U32(r, 4), o[0], c[0], kMaterialSize)];
        for (int k = 0; k < 3; k++) {
            t.vertices[k] = &m.vertices[record_Index(proto_U32(r, 8 + 4 * k), o[1], c[1], kVertexSize)];
            t.normals[k] =
                c[3] ? &m.normals[record_Index(proto_U32(r, 20 + 4 * k), o[3], c[3], kNormalSize)] : nullptr;
        }
    }
}

// Lays the view out behind the file bytes: model, objects, meshes, each object's parts, then the
// mesh arrays. The block must already have its full size and final address, because pointers into
// it are stored from here on.
PakModel* build_Model(uint8_t* block, const Plan& p, const char* file_name) {
    const uint8_t* f = block;
    Carver cv{block + align_Up(p.size)};
    PakModel* model = cv.take<PakModel>(1);
    *model = PakModel{};
    copy_Name(model->name, sizeof model->name, f + kHdrName, kHdrNameSize);
    model->object_count = p.objects;
    model->radius = proto_U32(f, kHdrRadius);
    model->height_offset = proto_U32(f, kHdrBase);
    model->file = f;
    model->file_size = p.size;
    std::snprintf(model->file_name, sizeof model->file_name, "%s", file_name);
    model->objects = cv.take<PakObject>(p.objects);
    model->mesh_count = p.mesh_count;
    // The mesh array is reserved before the parts so that they can point into it; its contents are
    // filled in last.
    ModelMesh* meshes = cv.take<ModelMesh>(p.mesh_count);
    model->meshes = meshes;
    for (uint32_t i = 0; i < p.objects; i++) {
        PakObject& o = model->objects[i];
        uint32_t off = proto_U32(f, kHeaderSize + i * kObjectEntrySize + 4);
        o.switch_distance = proto_U32(f, kHeaderSize + i * kObjectEntrySize);
        o.part_count = proto_U32(f, off + kObjParts);
        o.parts = cv.take<ModelPart>(o.part_count);
        for (uint32_t j = 0; j < o.part_count; j++) {
            const uint8_t* r = f + off + kObjectSize + j * kPartSize;
            ModelPart& t = o.parts[j];
            uint32_t mesh = proto_U32(r, 0);
            // The search hits exactly, because plan_Model collected the mesh offset of every part.
            // Its position in the sorted list is also the index in the mesh array.
            t.mesh = &meshes[std::lower_bound(p.meshes, p.meshes + p.mesh_count, mesh) - p.meshes];
            t.yaw = proto_I32(r, 4);
            t.pitch = proto_I32(r, 8);
            t.roll = proto_I32(r, 12);
            t.flags = r[kPartFlags];
            t.colour = r[kPartRgb];
            std::memcpy(t.rgb, r + kPartRgb, 3);
            t.jitter = r[kPartJitter];
            t.frame = r[kPartFrame];
        }
    }
    for (uint32_t i = 0; i < p.mesh_count; i++) build_Mesh(meshes[i], f, p.size, p.meshes[i], cv);
    return model;
}

// Takes back what a load that failed half-way put in the texture table.
void table_RollBack(uint32_t count) {
    // Works back from the end to the count noted before the load. Colour entries have no pixels,
    // and the two default textures are static arrays, so neither is passed to mem_Free.
    while (PakTexture.count > count) {
        PakTextureEntry& e = PakTexture.entries[--PakTexture.count];
        if (e.pixels && e.pixels != PakDefaultTexture && e.pixels != PakDefaultShadeTexture) mem_Free(e.pixels);
        e = PakTextureEntry{};
    }
}

}  // namespace

// ---------------------------------------------------------------------------

void pak_MakeDefaultTexture() {
    for (uint32_t y = 0; y < PAK_DEFAULT_SIZE; y++)
        for (uint32_t x = 0; x < PAK_DEFAULT_SIZE; x++) {
            bool left = x < PAK_DEFAULT_SIZE / 2, top = y < PAK_DEFAULT_SIZE / 2;
            // Makes a board of four squares: 1 in the top left and bottom right, 255 in the other
            // two. The shade version holds 0 and 31 in the same places.
            uint8_t c = left == top ? 1 : 255;
            PakDefaultTexture[y * PAK_DEFAULT_SIZE + x] = c;
            PakDefaultShadeTexture[y * PAK_DEFAULT_SIZE + x] = c >> 3;
        }
}

// Clears only the table and frees no pixels. The default textures are drawn again so that they are
// ready before the first missing image.
void pak_Reset() {
    std::memset(&PakTexture, 0, sizeof PakTexture);
    pak_MakeDefaultTexture();
}

void pak_Fail(const char* text) {
    show_Box(text, "PAK Loader");
    Pak.fatal_exit();
}

// The object number comes from Pak.object, so pak_FixupModel sets that before it goes through the
// object's meshes.
void pak_FailFaceLimit(uint32_t count) {
    char text[96];
    std::snprintf(text, sizeof text, "Face count of %d exceeds limit [Object %d]", (int)count, (int)Pak.object);
    show_Box(text, Pak.file_name);
    Pak.fatal_exit();
}

void pak_FailOutOfMemory() {
    show_Box("Out of memory!", "pak_AddPcxImages");
    // The statistics are written before the exit routine, which need not return.
    mem_DumpStatsToFile("MEMSTATS.TXT");
    Pak.fatal_exit();
}

void pak_TrimName(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void pak_ShadeImage(uint8_t* pixels, uint32_t width, uint32_t height) {
    uint64_t n = (uint64_t)width * height;
    // Brings 0..255 down to 0..31, so 200 becomes 25. Running it twice on the same pixels would
    // darken them again.
    for (uint64_t i = 0; i < n; i++) pixels[i] >>= 3;
}

void pak_LogMissingTexture(const char* name) {
    // Binary append keeps earlier lines and writes the line end below exactly as given. A log that
    // can't be opened is passed over, and loading goes on.
    std::FILE* f = std::fopen(plat_ResolvePath("err.txt").c_str(), "ab");
    if (!f) return;
    // The name as plain text on its own line: nothing in it can start
    // another line or hide as a control code.
    char line[PAK_TEXTURE_NAME + 3];
    size_t n = 0;
    // Stopping at PAK_TEXTURE_NAME characters leaves room in the buffer for the two line-end
    // bytes.
    for (; name[n] && n < PAK_TEXTURE_NAME; n++) {
        unsigned char c = (unsigned char)name[n];
        line[n] = c >= 0x20 && c < 0x7F ? (char)c : '?';
    }
    line[n++] = '\r';
    line[n++] = '\n';
    std::fwrite(line, 1, n, f);
    std::fclose(f);
}

// Besides returning the pixels, a hit puts the image's size in LoadedImage, where pak_LoadTexture
// reads it, just as after loading a file. A miss leaves LoadedImage alone.
uint8_t* pak_FindTexture(const char* name) {
    for (uint32_t i = 0; i < PakTexture.count; i++) {
        const PakTextureEntry& e = PakTexture.entries[i];
        // Colour entries hold no pixels: no name finds them.
        if (e.pixels && std::strncmp(e.name, name, PAK_TEXTURE_NAME) == 0) {
            LoadedImage.width = e.width;
            LoadedImage.height = e.height;
            return e.pixels;
        }
    }
    return nullptr;
}

// Tries the shared table, then a PCX file, then a default texture. A null result therefore means
// only that the table is full, not that the image is missing.
uint8_t* pak_LoadTexture(const char* name, ModelMaterial* material) {
    if (uint8_t* found = pak_FindTexture(name)) {
        // The pixels are shared as the first load prepared them; they are not shaded or remapped
        // again for this material.
        material->texture = found;
        material->width_log2 = log2_Floor(LoadedImage.width);
        material->height_log2 = log2_Floor(LoadedImage.height);
        return found;
    }
    uint8_t* pixels = pcx_LoadImage(name);
    // The table keeps sizes in 16 bits, so a larger image is dropped and handled as missing.
    if (pixels && (LoadedImage.width > 0xFFFF || LoadedImage.height > 0xFFFF)) {
        mem_Free(pixels);
        pixels = nullptr;
    }
    bool missing = !pixels;
    if (missing) {
        pak_LogMissingTexture(name);
        pixels = material->flags & PAK_MAT_SHADE ? PakDefaultShadeTexture : PakDefaultTexture;
        LoadedImage.width = PAK_DEFAULT_SIZE;
        LoadedImage.height = PAK_DEFAULT_SIZE;
    }
    uint32_t w = LoadedImage.width, h = LoadedImage.height;
    if (!table_HasRoom()) {
        // Only pixels loaded here are freed; a default texture is not ours to release.
        if (!missing) mem_Free(pixels);
        return nullptr;
    }
    material->texture = pixels;
    material->width_log2 = log2_Floor(w);
    material->height_log2 = log2_Floor(h);
    PakTextureEntry& e = PakTexture.entries[PakTexture.count];
    e = PakTextureEntry{};
    // A missing image is entered under its name too, with the default pixels. Later materials of
    // that name find it at once, without another file search or log line.
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.pixels = pixels;
    e.width = (uint16_t)w;
    e.height = (uint16_t)h;
    // The default textures are shared and already fit.
    if (!missing) {
        // Shade images hold brightness levels rather than colours, so they are scaled to 0..31
        // instead of being matched to the palette.
        if (material->flags & PAK_MAT_SHADE) {
            pak_ShadeImage(pixels, w, h);
        } else {
            AlternateTable alt((material->flags & PAK_MAT_ALTERNATE) != 0);
            pal_RemapImage(pixels, w * h);
        }
    }
    PakTexture.count++;
    return pixels;
}

uint8_t* pak_LoadMaterialTexture(ModelMaterial* material) { return pak_LoadTexture(material->name, material); }

int pak_SetColourMaterial(ModelMaterial* material) {
    if (material->flags & PAK_MAT_SHADE) {
        // A shade material has a level instead of a colour, taken from the first channel: 255
        // gives 31.
        material->colour = material->rgb[0] >> 3;
    } else {
        AlternateTable alt((material->flags & PAK_MAT_ALTERNATE) != 0);
        material->colour = pal_NearestColor(material->rgb[0], material->rgb[1], material->rgb[2]);
    }
    if (!table_HasRoom()) return 0;
    PakTextureEntry& e = PakTexture.entries[PakTexture.count++];
    e = PakTextureEntry{};
    // The entry points at a material inside the model's block, so it is good only as long as that
    // model is.
    e.material = material;
    return 1;
}

int pak_SetupMaterial(ModelMaterial* material) {
    if (material->flags & PAK_MAT_TEXTURED) return pak_LoadMaterialTexture(material) != nullptr;
    return pak_SetColourMaterial(material);
}

// Always asks for the alternate table, unlike materials, which ask for it by flag.
void pak_RecolourPart(ModelPart* part) {
    AlternateTable alt(true);
    part->colour = pal_NearestColor(part->rgb[0], part->rgb[1], part->rgb[2]);
}

int pak_FixupMesh(ModelMesh* mesh) {
    // Counted before the test for a finished mesh, so a mesh used by two parts of an object counts
    // twice towards the object's limit.
    Pak.face_count += mesh->face_count;
    if (Pak.face_count > PAK_MAX_OBJECT_FACES) {
        pak_FailFaceLimit(Pak.face_count);
        return 0;
    }
    // Meshes are shared between parts and levels of detail. A second pass would turn the axes
    // again and enter the materials twice.
    if (mesh->fixed) return 1;
    mesh->fixed = 1;
    for (uint32_t i = 0; i < mesh->vertex_count; i++) {
        RenderVertex& v = mesh->vertices[i];
        // Turns the file's axes into the drawer's: (x, y, z) becomes (x, z, -y), so (1, 2, 3)
        // becomes (1, 3, -2). Normals and vectors below get the same turn to stay in line with the
        // vertices.
        int32_t y = v.model_y;
        v.model_y = v.model_z;
        v.model_z = negate(y);
    }
    for (uint32_t i = 0; i < mesh->normal_count; i++) {
        ModelNormal& n = mesh->normals[i];
        int32_t y = n.y;
        n.y = n.z;
        n.z = negate(y);
    }
    for (uint32_t i = 0; i < mesh->vector_count; i++) {
        ModelVector& n = mesh->vectors[i];
        int32_t y = n.y;
        n.y = n.z;
        n.z = negate(y);
    }
    // Without the world display, no textures or colours are set up; pak_Load doesn't read the
    // file's images then either.
    if (GameMode.world_display)
        for (uint32_t i = 0; i < mesh->material_count; i++)
            if (!pak_SetupMaterial(&mesh->materials[i])) return 0;
    return 1;
}

// Must run once per model: the halvings here, unlike the mesh work, have no mark that stops them
// from being repeated.
int pak_FixupModel(PakModel* model) {
    model->radius >>= 1;
    model->height_offset >>= 1;
    pak_TrimName(model->name);
    for (uint32_t i = 0; i < model->object_count; i++) {
        PakObject& o = model->objects[i];
        o.switch_distance >>= 1;
        Pak.object = i;
        // The face limit holds for each object by itself, so the count starts again with each one.
        Pak.face_count = 0;
        for (uint32_t j = 0; j < o.part_count; j++) {
            if (!pak_FixupMesh(o.parts[j].mesh)) return 0;
            // The colour belongs to the part and not to its mesh, so it is matched even when the
            // mesh was finished earlier.
            if (o.parts[j].flags & PAK_PART_LIGHTS) pak_RecolourPart(&o.parts[j]);
        }
    }
    return 1;
}

// Walks the images exactly as pak_AddPcxImages does, but with every step checked, so that routine
// can read without tests. A change of layout has to be made in both.
bool pak_CheckImages(const uint8_t* images, uint32_t size) {
    if (size == 0) return true;
    if (size < 4) return false;
    uint32_t count = proto_U32(images, 0);
    uint64_t pos = 4;
    for (uint32_t i = 0; i < count; i++) {
        if (!fits(pos, 1, kImageHeaderSize, size)) return false;
        const uint8_t* r = images + pos;
        uint32_t w = proto_U32(r, 16), h = proto_U32(r, 20), coded = proto_U32(r, 24);
        // Sides of at most 65535 fit the table's 16-bit fields and keep w * h, at most 4294836225,
        // within 32 bits.
        if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
        uint64_t data = pos + kImageHeaderSize;
        if (!fits(data, coded, 1, size)) return false;
        uint64_t next = data + coded;
        if (proto_U16(r, 12)) {
            if (!fits(next, 1, kPaletteSize, size)) return false;
            next += kPaletteSize;
        }
        uint64_t pixels = (uint64_t)w * h;
        // The data must supply every pixel, or part of the unpacked image would stay unset. A 2 x
        // 2 image needs 4, which C3 10 05 just gives.
        if (rle_Length(images + data, coded, pixels) < pixels) return false;
        pos = next;
    }
    return true;
}

// Expects data that pak_CheckImages accepted. An image whose name is already in the table is
// skipped, so the first one loaded serves all models.
int pak_AddPcxImages(const uint8_t* images, uint32_t size) {
    if (size < 4) return 1;
    uint32_t count = proto_U32(images, 0);
    uint32_t pos = 4;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t* r = images + pos;
        char name[PAK_TEXTURE_NAME];
        copy_Name(name, sizeof name, r, kImageNameSize);
        uint32_t has_palette = proto_U16(r, 12);
        uint8_t kind = r[14], match = r[15];
        uint32_t w = proto_U32(r, 16), h = proto_U32(r, 20), coded = proto_U32(r, 24);
        const uint8_t* data = r + kImageHeaderSize;
        // Moved on before the duplicate test, because its continue must still lead to the next
        // image.
        pos += kImageHeaderSize + coded + (has_palette ? kPaletteSize : 0);
        if (pak_FindTexture(name)) continue;
        if (!table_HasRoom()) return 0;
        PakTextureEntry& e = PakTexture.entries[PakTexture.count];
        e = PakTextureEntry{};
        std::memcpy(e.name, name, sizeof name);
        uint8_t* pixels = (uint8_t*)mem_Alloc(w * h, 4, 0, e.name);
        if (!pixels) {
            pak_FailOutOfMemory();
            return 0;
        }
        pcx_UnpackRle(data, coded, pixels, w * h);
        // Lowest detail halves the image, 256 x 128 to 128 x 64. Sides under 2 are left alone,
        // since halving would make them zero.
        if (Settings.texture_detail == 0 && !(match & PAK_IMAGE_KEEP_SIZE) && w >= 2 && h >= 2) {
            // pcx_HalveImage is given only the pixels, so the size goes in through LoadedImage.
            LoadedImage.width = w;
            LoadedImage.height = h;
            pcx_HalveImage(pixels);
            w /= 2;
            h /= 2;
            // If the block can't be shrunk, the larger one is kept; it holds the smaller image
            // just as well.
            if (uint8_t* smaller = (uint8_t*)mem_Realloc(pixels, w * h, 4)) pixels = smaller;
        }
        if (kind & PAK_IMAGE_SHADE) {
            pak_ShadeImage(pixels, w, h);
        } else if (has_palette) {
            // The image's own palette must be in place before its pixels are matched. An image
            // with neither the shade flag nor a palette keeps its pixel values.
            std::memcpy(LoadedImage.palette, data + coded, kPaletteSize);
            AlternateTable alt((match & PAK_IMAGE_ALTERNATE) != 0);
            pal_RemapImage(pixels, w * h);
        }
        e.pixels = pixels;
        e.width = (uint16_t)w;
        e.height = (uint16_t)h;
        PakTexture.count++;
    }
    return 1;
}

// Returns null without a message when the file can't be found or opened; later failures show a
// box. Damage and lack of memory are tracked apart in sound and memory so that the box names the
// right cause.
PakModel* pak_Load(const char* name) {
    std::snprintf(Pak.file_name, sizeof Pak.file_name, "%s", name);
    const char* caption = Pak.file_name;
    int32_t file_size = file_FileSizeEx(name);
    if (file_size < 0 || file_RawOpenEx(name) < 0) return nullptr;
    uint8_t header[kHeaderSize];
    bool sound = file_ReadEx(header, kHeaderSize) == (int32_t)kHeaderSize;
    if (sound) {
        uint32_t version = proto_U32(header, kHdrVersion);
        if (version < PAK_VERSION_FIRST || version > PAK_VERSION_LAST) {
            file_CloseEx();
            show_Box("This PAK file is an incompatible version.", caption);
            return nullptr;
        }
    }
    uint32_t model_size = proto_U32(header, kHdrModelSize), image_end = proto_U32(header, kHdrImageEnd);
    // The model part runs from 0 to model_size and the images from there to image_end, both within
    // the file.
    sound = sound && model_size >= kHeaderSize && model_size <= (uint32_t)file_size && image_end >= model_size &&
            image_end <= (uint32_t)file_size;
    uint8_t* block = nullptr;
    uint8_t* images = nullptr;
    uint32_t image_size = sound ? image_end - model_size : 0;
    bool memory = true;
    if (sound) {
        block = (uint8_t*)mem_Alloc(model_size, 8, 0, nullptr);
        memory = block != nullptr;
        if (block) {
            // The header has already been read from the file, so it is copied and reading goes on
            // behind it.
            std::memcpy(block, header, kHeaderSize);
            int32_t rest = (int32_t)(model_size - kHeaderSize);
            sound = file_ReadEx(block + kHeaderSize, rest) == rest;
        }
    }
    if (sound && memory && GameMode.world_display && image_size) {
        // The images are needed only until they are unpacked, so they go to scratch memory and not
        // into the model's block.
        images = (uint8_t*)mem_ScratchAlloc(image_size);
        memory = images != nullptr;
        if (images) sound = file_ReadEx(images, (int32_t)image_size) == (int32_t)image_size;
    }
    file_CloseEx();

    Plan plan{};
    PakModel* model = nullptr;
    if (sound && memory) {
        plan.file = block;
        plan.size = model_size;
        // Four times the model part plus 64 KB: a part of 100000 bytes may have a view of up to
        // 465536.
        plan.budget = 4ull * model_size + 65536;
        sound = plan_Model(plan) && (!images || pak_CheckImages(images, image_size));
        if (plan.no_memory) memory = false;
    }
    if (sound && memory) {
        uint64_t total = align_Up(model_size) + plan.bytes;
        // Growing may move the block, so the view is built only afterwards, from the new address.
        // plan.file may be stale from here on, which is why build_Model gets the block itself.
        uint8_t* grown = total <= 0xFFFFFFFFull ? (uint8_t*)mem_Realloc(block, (uint32_t)total, 8) : nullptr;
        memory = grown != nullptr;
        if (grown) {
            block = grown;
            model = build_Model(block, plan, name);
            mem_SetName(block, model->file_name);
        }
    }
    if (plan.meshes) mem_ScratchFree(plan.meshes);
    if (!sound || !memory) {
        if (images) mem_ScratchFree(images);
        if (block) mem_Free(block);
        show_Box(memory ? "This PAK file is damaged." : "Not enough memory for this PAK file.", caption);
        return nullptr;
    }

    // Noted before anything is added, so that a failure below removes only this load's entries.
    uint32_t table_count = PakTexture.count;
    // The file's own images go in before the materials are set up, so that a material finds them
    // by name before a PCX file is tried.
    bool done = !images || pak_AddPcxImages(images, image_size);
    if (images) mem_ScratchFree(images);
    done = done && pak_FixupModel(model);
    // No box is shown here, because the step that failed has already reported its cause.
    if (!done) {
        table_RollBack(table_count);
        mem_Free(block);
        return nullptr;
    }
    return model;
}

void pak_Free(PakModel* model) {
    // file is the start of the block that also holds the model and all its arrays, so this one
    // call releases everything. The textures stay in the shared table, where other models may use
    // them.
    if (model) mem_Free(const_cast<uint8_t*>(model->file));
}
