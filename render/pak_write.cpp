// The PAK writer core and its checking reader (see pak_write.h).
#include "render/pak_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/display/image.h"
#include "sim/proto.h"

namespace {

constexpr uint32_t kMaterialNameMax = 12;  // 13 bytes with the NUL
// An image record gives its name 12 bytes with the palette word right behind them at byte 12, so a
// name of full length has no NUL in the file and must be read by length.
constexpr uint32_t kImageNameMax = 12;
// Largest texture side the writer accepts (the table keeps 16-bit sizes).
constexpr uint32_t kImageSideMax = 1024;

// Always returns false, so a bool function can report and leave in one statement. A null error
// pointer drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Rounds up so that a radius does not fall short of its farthest vertex: (3, 4, 0) gives 5 and (1,
// 1, 1), about 1.73, gives 2. A length past the int32_t range is held at 2147483647.
int32_t ceil_Length(double x, double y, double z) {
    double r = std::sqrt(x * x + y * y + z * z);
    double c = std::ceil(r);
    return c >= 2147483647.0 ? 2147483647 : (int32_t)c;
}

// Radius of a mesh's vertices about an offset, in file units.
int32_t mesh_Radius(const PakMeshDesc& mesh, const PakVec3& at) {
    // A mesh without vertices keeps this 0.
    int32_t r = 0;
    for (const PakVertexDesc& v : mesh.vertices) {
        // The sum is made in double because a vertex plus its offset can leave the int32_t range.
        int32_t d = ceil_Length((double)v.x + at.x, (double)v.y + at.y, (double)v.z + at.z);
        if (d > r) r = d;
    }
    return r;
}

// Radius of a whole level of detail: the root's vertices and every further
// part placed at the root's vector before it.
int32_t lod_Radius(const PakLodDesc& lod) {
    int32_t r = 0;
    for (size_t i = 0; i < lod.parts.size(); i++) {
        PakVec3 at{};
        // Part i hangs on vector i - 1 of part 0, the root. The root itself, and a part with no
        // vector for it, are measured about the origin. Example: a part with the vertex (3, 0, 0)
        // on the vector (10, 0, 0) contributes 13.
        if (i > 0 && i - 1 < lod.parts[0].mesh.vectors.size()) at = lod.parts[0].mesh.vectors[i - 1];
        int32_t d = mesh_Radius(lod.parts[i].mesh, at);
        if (d > r) r = d;
    }
    return r;
}

// write_Mesh turns indices into offsets and copies names without looking at them, so a mesh has to
// pass here first. Each face corner needs a valid normal index as well as a vertex index, which
// means that a mesh with faces must have at least one normal.
bool check_Mesh(const PakMeshDesc& mesh, const std::string& where, std::string* error) {
    for (size_t m = 0; m < mesh.materials.size(); m++) {
        if (mesh.materials[m].name.size() > kMaterialNameMax)
            return fail(error, where + ": material name \"" + mesh.materials[m].name + "\" is longer than 12 characters");
    }
    for (size_t f = 0; f < mesh.faces.size(); f++) {
        const PakFaceDesc& face = mesh.faces[f];
        std::string at = where + " face " + std::to_string(f);
        if (face.material >= mesh.materials.size()) return fail(error, at + ": material index past the materials");
        for (int k = 0; k < 3; k++) {
            if (face.vertex[k] >= mesh.vertices.size()) return fail(error, at + ": vertex index past the vertices");
            if (face.normal[k] >= mesh.normals.size()) return fail(error, at + ": normal index past the normals");
        }
    }
    return true;
}

// Must add up the same records as write_Mesh lays out: pak_WriteModel sizes its buffer with this
// sum, and a record added in only one of the two places would shift the image part or overrun the
// buffer.
uint32_t mesh_Bytes(const PakMeshDesc& mesh) {
    return PAK_MESH_SIZE + PAK_MATERIAL_SIZE * (uint32_t)mesh.materials.size() +
           PAK_VERTEX_SIZE * (uint32_t)mesh.vertices.size() + PAK_FACE_SIZE * (uint32_t)mesh.faces.size() +
           PAK_NORMAL_SIZE * (uint32_t)mesh.normals.size() + PAK_VECTOR_SIZE * (uint32_t)mesh.vectors.size();
}

void put_Vec(uint8_t* p, uint32_t off, const PakVec3& v) {
    proto_PutI32(p, off, v.x);
    proto_PutI32(p, off + 4, v.y);
    proto_PutI32(p, off + 8, v.z);
}

// Writes one mesh at byte off of out; returns the offset after it.
uint32_t write_Mesh(uint8_t* out, uint32_t off, const PakMeshDesc& mesh, int32_t radius) {
    // Each table starts where the one before it ends: mesh header, materials, vertices, faces,
    // normals, vectors. The offsets count from the start of the file, not of the mesh, because out
    // is the start of the whole buffer.
    uint32_t mat_off = off + PAK_MESH_SIZE;
    uint32_t vtx_off = mat_off + PAK_MATERIAL_SIZE * (uint32_t)mesh.materials.size();
    uint32_t face_off = vtx_off + PAK_VERTEX_SIZE * (uint32_t)mesh.vertices.size();
    uint32_t nrm_off = face_off + PAK_FACE_SIZE * (uint32_t)mesh.faces.size();
    uint32_t vec_off = nrm_off + PAK_NORMAL_SIZE * (uint32_t)mesh.normals.size();
    uint32_t end = vec_off + PAK_VECTOR_SIZE * (uint32_t)mesh.vectors.size();

    // Only fields with a value are stored. The other bytes of the header and the records rely on
    // the caller's buffer being zero-filled.
    proto_PutI32(out, off + 16, radius);
    proto_PutU32(out, off + 44, (uint32_t)mesh.materials.size());
    proto_PutU32(out, off + 48, (uint32_t)mesh.vertices.size());
    proto_PutU32(out, off + 52, (uint32_t)mesh.faces.size());
    proto_PutU32(out, off + 56, (uint32_t)mesh.normals.size());
    proto_PutU32(out, off + 60, (uint32_t)mesh.vectors.size());
    proto_PutU32(out, off + 68, mat_off);
    proto_PutU32(out, off + 72, vtx_off);
    proto_PutU32(out, off + 76, face_off);
    proto_PutU32(out, off + 80, nrm_off);
    proto_PutU32(out, off + 84, vec_off);
    // The sixth table offset, for the block the loader calls extra; this writer emits none, so it
    // stays 0.
    proto_PutU32(out, off + 88, 0);

    for (size_t i = 0; i < mesh.materials.size(); i++) {
        const PakMaterialDesc& m = mesh.materials[i];
        uint8_t* p = out + mat_off + PAK_MATERIAL_SIZE * i;
        // No terminator is copied. The name has at most 12 characters, so byte 12 is still zero
        // from the buffer and ends it before the width at byte 13.
        std::memcpy(p, m.name.data(), m.name.size());
        p[13] = m.width_log2;
        p[14] = m.height_log2;
        p[15] = m.fixed_shade;
        // A textured material leaves its colour bytes zero, whatever rgb holds; read_Mesh skips
        // them in the same way.
        if (!(m.flags & PAKMAT_TEXTURED)) {
            p[16] = m.rgb[0];
            p[17] = m.rgb[1];
            p[18] = m.rgb[2];
        }
        p[20] = m.highlight_gain;
        p[21] = m.highlight_power;
        proto_PutU16(p, 22, m.flags);
        p[25] = m.frames;
        p[26] = m.back;
    }
    for (size_t i = 0; i < mesh.vertices.size(); i++) {
        const PakVertexDesc& v = mesh.vertices[i];
        uint8_t* p = out + vtx_off + PAK_VERTEX_SIZE * i;
        proto_PutI32(p, 0, v.x);
        proto_PutI32(p, 4, v.y);
        proto_PutI32(p, 8, v.z);
        // The texture coordinates sit at bytes 32 and 36, as in RenderVertex. The bytes between
        // them and the position belong there to values the drawer computes each frame, and stay
        // zero.
        proto_PutI32(p, 32, v.u);
        proto_PutI32(p, 36, v.v);
    }
    for (size_t i = 0; i < mesh.faces.size(); i++) {
        const PakFaceDesc& f = mesh.faces[i];
        uint8_t* p = out + face_off + PAK_FACE_SIZE * i;
        p[0] = f.flags;
        // Faces refer to their material, vertices and normals by file offset instead of index.
        // table_Index undoes this when the model is read back.
        proto_PutU32(p, 4, mat_off + PAK_MATERIAL_SIZE * f.material);
        for (int k = 0; k < 3; k++) {
            proto_PutU32(p, 8 + 4 * k, vtx_off + PAK_VERTEX_SIZE * f.vertex[k]);
            proto_PutU32(p, 20 + 4 * k, nrm_off + PAK_NORMAL_SIZE * f.normal[k]);
        }
    }
    for (size_t i = 0; i < mesh.normals.size(); i++) put_Vec(out, nrm_off + PAK_NORMAL_SIZE * (uint32_t)i, mesh.normals[i]);
    for (size_t i = 0; i < mesh.vectors.size(); i++) put_Vec(out, vec_off + PAK_VECTOR_SIZE * (uint32_t)i, mesh.vectors[i]);
    // This equals off + mesh_Bytes(mesh), and the next mesh starts here.
    return end;
}

}  // namespace

// Converts to 16.16, rounding to the nearest step with halves going up: 1.5 gives 98304. Values
// out of range are clamped before the cast, which would be undefined for them: 40000.0 would need
// 2621440000 and gives 2147483647.
int32_t pak_Fixed(double value) {
    double v = std::floor(value * 65536.0 + 0.5);
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return (int32_t)0x80000000u;
    return (int32_t)v;
}

// Appends PCX run-length data to out without clearing it. Runs are searched within one row, so
// none crosses a row end. Example: the row 5 5 5 200 7 becomes C3 05 C1 C8 07 in hex.
void pak_EncodeRle(const uint8_t* pixels, uint32_t width, uint32_t height, std::vector<uint8_t>& out) {
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t* row = pixels + (size_t)y * width;
        uint32_t x = 0;
        while (x < width) {
            uint8_t b = row[x];
            // A run stops at 63, the largest count that fits the six low bits of the count byte. A
            // row of 100 equal pixels becomes a run of 63 and one of 37, with the count bytes FF
            // and E5.
            uint32_t len = 1;
            while (x + len < width && row[x + len] == b && len < 63) len++;
            // A single pixel may stand as itself only below 0xC0. From there up the decoder would
            // take it for a count byte, so it is written as a run of one.
            if (len == 1 && b < 0xC0) {
                out.push_back(b);
            } else {
                out.push_back((uint8_t)(0xC0 | len));
                out.push_back(b);
            }
            x += len;
        }
    }
}

// Works in two passes: the first checks the description and adds up the exact size, the second
// fills a buffer allocated once. An empty vector means failure; a success is not empty, even for a
// model without levels, since the header and the image count are still written.
std::vector<uint8_t> pak_WriteModel(const PakModelDesc& model, std::string* error) {
    std::vector<uint8_t> none;
    if (model.name.size() > PAK_HDR_NAME_SIZE) {
        fail(error, "model name \"" + model.name + "\" is longer than 36 characters");
        return none;
    }
    // The total is kept in 64 bits so that these additions cannot wrap before the size limit is
    // tested.
    uint64_t size = PAK_HEADER_SIZE + PAK_OBJECT_ENTRY_SIZE * (uint64_t)model.lods.size();
    for (size_t l = 0; l < model.lods.size(); l++) {
        const PakLodDesc& lod = model.lods[l];
        size += PAK_OBJECT_SIZE + PAK_PART_SIZE * (uint64_t)lod.parts.size();
        for (size_t p = 0; p < lod.parts.size(); p++) {
            std::string where = "level " + std::to_string(l) + " part " + std::to_string(p);
            if (!check_Mesh(lod.parts[p].mesh, where, error)) return none;
            size += mesh_Bytes(lod.parts[p].mesh);
        }
    }
    // Image part.
    std::vector<std::vector<uint8_t>> coded(model.images.size());
    // The image count takes 4 bytes and is present even when the model has no images.
    uint64_t image_bytes = 4;
    for (size_t i = 0; i < model.images.size(); i++) {
        const PakImageDesc& img = model.images[i];
        if (img.name.empty() || img.name.size() > kImageNameMax) {
            fail(error, "image name \"" + img.name + "\" must have 1 to 12 characters");
            return none;
        }
        if (img.width == 0 || img.height == 0 || img.width > kImageSideMax || img.height > kImageSideMax) {
            fail(error, "image \"" + img.name + "\": size out of range");
            return none;
        }
        // pak_EncodeRle reads width * height bytes through a bare pointer, so the pixel vector
        // must hold exactly that many before it is called.
        if (img.pixels.size() != (size_t)img.width * img.height) {
            fail(error, "image \"" + img.name + "\": pixel count is not width x height");
            return none;
        }
        // The coded bytes are kept for the second pass, because their length is known only after
        // coding and is needed for the total size.
        pak_EncodeRle(img.pixels.data(), img.width, img.height, coded[i]);
        image_bytes += PAK_IMAGE_HEADER_SIZE + coded[i].size() + (img.has_palette ? PAK_PALETTE_SIZE : 0);
    }
    // With the total held to 31 bits, the casts of size and image_bytes to uint32_t below lose
    // nothing.
    if (size + image_bytes > 0x7FFFFFFF) {
        fail(error, "model too large");
        return none;
    }

    // The zero fill is part of the format: name terminators, unused record bytes and the colour of
    // textured materials are not written anywhere else.
    std::vector<uint8_t> out((size_t)(size + image_bytes), 0);
    uint8_t* p = out.data();
    proto_PutU32(p, PAK_HDR_VERSION, model.version);
    // The name field is padded with blanks and has no terminator when the name fills it.
    // pak_ReadModel cuts trailing blanks, so a name that ends in blanks comes back shorter.
    std::memset(p + PAK_HDR_NAME, ' ', PAK_HDR_NAME_SIZE);
    std::memcpy(p + PAK_HDR_NAME, model.name.data(), model.name.size());
    proto_PutU32(p, PAK_HDR_OBJECTS, (uint32_t)model.lods.size());
    int32_t radius = model.radius;
    // A radius of 0 asks for a computed one, the largest over the levels of detail. Any other
    // value is stored as given.
    if (radius == 0)
        for (const PakLodDesc& lod : model.lods) {
            int32_t r = lod_Radius(lod);
            if (r > radius) radius = r;
        }
    proto_PutI32(p, PAK_HDR_RADIUS, radius);
    proto_PutI32(p, PAK_HDR_BASE, model.base_height);
    proto_PutU32(p, PAK_HDR_ANIMATION, model.animation);
    proto_PutU32(p, PAK_HDR_MODEL_SIZE, (uint32_t)size);
    // The end of the image part is also the length of the file.
    proto_PutU32(p, PAK_HDR_IMAGE_END, (uint32_t)(size + image_bytes));

    // off is the next free byte of the model part. Behind the level table each level puts its
    // object record, its part records and then the meshes of those parts, in part order.
    uint32_t off = PAK_HEADER_SIZE + PAK_OBJECT_ENTRY_SIZE * (uint32_t)model.lods.size();
    for (size_t l = 0; l < model.lods.size(); l++) {
        const PakLodDesc& lod = model.lods[l];
        proto_PutI32(p, PAK_HEADER_SIZE + PAK_OBJECT_ENTRY_SIZE * (uint32_t)l, lod.switch_distance);
        proto_PutU32(p, PAK_HEADER_SIZE + PAK_OBJECT_ENTRY_SIZE * (uint32_t)l + 4, off);
        // The object's position is kept because off moves on over the meshes while the part
        // records, which lie in front of them, are still being filled.
        uint32_t obj = off;
        proto_PutU32(p, obj + 4, (uint32_t)lod.parts.size());
        off += PAK_OBJECT_SIZE + PAK_PART_SIZE * (uint32_t)lod.parts.size();
        for (size_t i = 0; i < lod.parts.size(); i++) {
            const PakPartDesc& part = lod.parts[i];
            uint8_t* q = p + obj + PAK_OBJECT_SIZE + PAK_PART_SIZE * i;
            // The mesh offset has to be stored before write_Mesh moves off to the end of that
            // mesh.
            proto_PutU32(q, 0, off);
            proto_PutI32(q, 4, part.yaw);
            proto_PutI32(q, 8, part.pitch);
            proto_PutI32(q, 12, part.roll);
            q[16] = part.flags;
            q[17] = part.rgb[0];
            q[18] = part.rgb[1];
            q[19] = part.rgb[2];
            q[26] = part.jitter;
            q[31] = part.frame;
            int32_t r = part.mesh.radius;
            // A mesh radius of 0 is computed too. The root gets the radius of the whole level with
            // its attached parts, while a further part gets only that of its own vertices about
            // its own origin.
            if (r == 0) r = i == 0 ? lod_Radius(lod) : mesh_Radius(part.mesh, PakVec3{});
            off = write_Mesh(p, off, part.mesh, r);
        }
    }

    // The image part starts at the size summed in the first pass, which is where off stands after
    // the last mesh.
    uint32_t img_off = (uint32_t)size;
    proto_PutU32(p, img_off, (uint32_t)model.images.size());
    img_off += 4;
    for (size_t i = 0; i < model.images.size(); i++) {
        const PakImageDesc& img = model.images[i];
        uint8_t* q = p + img_off;
        std::memcpy(q, img.name.data(), img.name.size());
        proto_PutU16(q, 12, img.has_palette ? 1 : 0);
        q[14] = img.flags;
        q[15] = img.match_flags;
        proto_PutU32(q, 16, img.width);
        proto_PutU32(q, 20, img.height);
        proto_PutU32(q, 24, (uint32_t)coded[i].size());
        // Each image is its record, the coded data and, if it has one, the palette, with no
        // padding between them or before the next record.
        std::memcpy(q + PAK_IMAGE_HEADER_SIZE, coded[i].data(), coded[i].size());
        img_off += PAK_IMAGE_HEADER_SIZE + (uint32_t)coded[i].size();
        if (img.has_palette) {
            std::memcpy(p + img_off, img.palette, PAK_PALETTE_SIZE);
            img_off += PAK_PALETTE_SIZE;
        }
    }
    // Clears a message left from an earlier call, so that an empty text goes with success.
    if (error) error->clear();
    return out;
}

// The bytes are built before the file is opened, because opening with "wb" empties an existing
// file: a model that fails its checks leaves the old file as it was.
bool pak_SaveModel(const PakModelDesc& model, const char* path, std::string* error) {
    std::vector<uint8_t> bytes = pak_WriteModel(model, error);
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return fail(error, std::string("cannot create ") + path);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that it runs even after a short write. Its result counts because
    // buffered data may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return fail(error, std::string("cannot write ") + path);
    return true;
}

// Counts the texture table entries one model needs: one per distinct texture name, but one per
// solid colour material, even when two have the same colour. Ten materials, six of them sharing
// one texture and four solid, need 1 + 4 = 5.
uint32_t pak_TableEntries(const PakModelDesc& model) {
    std::set<std::string> textures;
    uint32_t colours = 0;
    for (const PakLodDesc& lod : model.lods)
        for (const PakPartDesc& part : lod.parts)
            for (const PakMaterialDesc& m : part.mesh.materials) {
                if (m.flags & PAKMAT_TEXTURED)
                    textures.insert(m.name);
                else
                    colours++;
            }
    // An image takes an entry even if no material uses it; one with the name of a material's
    // texture shares that entry.
    for (const PakImageDesc& img : model.images) textures.insert(img.name);
    return (uint32_t)textures.size() + colours;
}

// Checks models that will be in memory together, since they share one texture table. An empty
// string means they fit; otherwise the text describes the first excess found. Two models that both
// use the texture WING and have three solid colours each need 1 + 6 = 7 entries.
std::string pak_CheckLimits(const std::vector<const PakModelDesc*>& models) {
    std::set<std::string> textures;
    uint64_t colours = 0;
    for (const PakModelDesc* model : models) {
        for (size_t l = 0; l < model->lods.size(); l++) {
            // Faces are counted afresh for each level of detail, over its parts together, because
            // the limit applies to one level and not to the model.
            uint64_t faces = 0;
            for (const PakPartDesc& part : model->lods[l].parts) {
                faces += part.mesh.faces.size();
                for (const PakMaterialDesc& m : part.mesh.materials) {
                    if (m.flags & PAKMAT_TEXTURED)
                        textures.insert(m.name);
                    else
                        colours++;
                }
            }
            if (faces > PAK_FACE_LIMIT)
                return model->name + ": level " + std::to_string(l) + " has " + std::to_string(faces) +
                       " faces (at most 900)";
        }
        for (const PakImageDesc& img : model->images) textures.insert(img.name);
    }
    uint64_t entries = textures.size() + colours;
    // Reaching either limit exactly is still accepted.
    if (entries > PAK_TABLE_LIMIT)
        return std::to_string(entries) + " textures and colours (at most " + std::to_string(PAK_TABLE_LIMIT) + ")";
    return std::string();
}

// ---------------------------------------------------------------------------
// Reading back.

namespace {

struct Reader {
    const uint8_t* data;
    uint32_t size;  // of the model part
    std::string* error;

    // Compares with the space left instead of adding off and bytes, so a huge value from the file
    // cannot wrap round and pass. An empty block at the very end counts as inside.
    bool inside(uint64_t off, uint64_t bytes) const { return off <= size && bytes <= size - off; }
};

// Index of a record at off inside a table of count records of rec bytes at base.
bool table_Index(uint32_t off, uint32_t base, uint32_t count, uint32_t rec, uint32_t* index) {
    // Without this test the unsigned subtraction below would wrap for an offset in front of the
    // table.
    if (off < base) return false;
    uint32_t d = off - base;
    // The offset must hit the start of a record. With base 1000, 3 records and 44 bytes each, 1088
    // is record 2, 1090 falls inside a record, and 1132 would be record 3, one too many. A table
    // without records matches nothing.
    if (d % rec != 0 || d / rec >= count) return false;
    *index = d / rec;
    return true;
}

PakVec3 get_Vec(const uint8_t* p) { return PakVec3{proto_I32(p, 0), proto_I32(p, 4), proto_I32(p, 8)}; }

// Reverses write_Mesh. On failure the message is already stored and the mesh may be partly filled,
// so its contents should not be used.
bool read_Mesh(const Reader& r, uint32_t off, PakMeshDesc* mesh, const std::string& where) {
    if (!r.inside(off, PAK_MESH_SIZE)) return fail(r.error, where + ": mesh outside the model part");
    const uint8_t* m = r.data + off;
    mesh->radius = proto_I32(m, 16);
    uint32_t count[5], at[5];
    const uint32_t rec[5] = {PAK_MATERIAL_SIZE, PAK_VERTEX_SIZE, PAK_FACE_SIZE, PAK_NORMAL_SIZE, PAK_VECTOR_SIZE};
    // Counts lie from byte 44 and offsets from byte 68 in the same order as rec. The five tables
    // are checked before a vector is resized, so a false count is refused instead of causing a
    // huge allocation, and the loops below need no bounds tests of their own.
    for (int i = 0; i < 5; i++) {
        count[i] = proto_U32(m, 44 + 4 * i);
        at[i] = proto_U32(m, 68 + 4 * i);
        if (!r.inside(at[i], (uint64_t)count[i] * rec[i])) return fail(r.error, where + ": table outside the model part");
    }
    mesh->materials.resize(count[0]);
    for (uint32_t i = 0; i < count[0]; i++) {
        const uint8_t* p = r.data + at[0] + PAK_MATERIAL_SIZE * i;
        // The name is assigned up to its NUL, so one must lie within the 13 bytes or the copy
        // would run on into the fields behind it.
        if (std::memchr(p, 0, 13) == nullptr) return fail(r.error, where + ": material name without its end");
        PakMaterialDesc& d = mesh->materials[i];
        d.name.assign((const char*)p);
        d.width_log2 = p[13];
        d.height_log2 = p[14];
        d.fixed_shade = p[15];
        d.flags = proto_U16(p, 22);
        if (!(d.flags & PAKMAT_TEXTURED)) {
            d.rgb[0] = p[16];
            d.rgb[1] = p[17];
            d.rgb[2] = p[18];
        }
        d.highlight_gain = p[20];
        d.highlight_power = p[21];
        d.frames = p[25];
        d.back = p[26];
    }
    mesh->vertices.resize(count[1]);
    for (uint32_t i = 0; i < count[1]; i++) {
        const uint8_t* p = r.data + at[1] + PAK_VERTEX_SIZE * i;
        PakVertexDesc& v = mesh->vertices[i];
        v.x = proto_I32(p, 0);
        v.y = proto_I32(p, 4);
        v.z = proto_I32(p, 8);
        v.u = proto_I32(p, 32);
        v.v = proto_I32(p, 36);
    }
    mesh->faces.resize(count[2]);
    for (uint32_t i = 0; i < count[2]; i++) {
        const uint8_t* p = r.data + at[2] + PAK_FACE_SIZE * i;
        PakFaceDesc& f = mesh->faces[i];
        std::string at_face = where + " face " + std::to_string(i);
        f.flags = p[0];
        // Offsets become indices again only if they point into this mesh's own tables; a reference
        // to a record of another mesh is refused.
        if (!table_Index(proto_U32(p, 4), at[0], count[0], PAK_MATERIAL_SIZE, &f.material))
            return fail(r.error, at_face + ": material offset not a material of the mesh");
        for (int k = 0; k < 3; k++) {
            if (!table_Index(proto_U32(p, 8 + 4 * k), at[1], count[1], PAK_VERTEX_SIZE, &f.vertex[k]))
                return fail(r.error, at_face + ": vertex offset not a vertex of the mesh");
            if (!table_Index(proto_U32(p, 20 + 4 * k), at[3], count[3], PAK_NORMAL_SIZE, &f.normal[k]))
                return fail(r.error, at_face + ": normal offset not a normal of the mesh");
        }
    }
    mesh->normals.resize(count[3]);
    for (uint32_t i = 0; i < count[3]; i++) mesh->normals[i] = get_Vec(r.data + at[3] + PAK_NORMAL_SIZE * i);
    mesh->vectors.resize(count[4]);
    for (uint32_t i = 0; i < count[4]; i++) mesh->vectors[i] = get_Vec(r.data + at[4] + PAK_VECTOR_SIZE * i);
    return true;
}

}  // namespace

// Takes the file image apart into the description pak_WriteModel accepts, checking each offset and
// count before use. The model is reset first and filled as reading goes on, so after a false
// return it may hold a part of the file.
bool pak_ReadModel(const uint8_t* data, uint32_t size, PakModelDesc* model, std::string* error) {
    *model = PakModelDesc{};
    if (size < PAK_HEADER_SIZE) return fail(error, "shorter than the header");
    uint32_t model_size = proto_U32(data, PAK_HDR_MODEL_SIZE);
    uint32_t image_end = proto_U32(data, PAK_HDR_IMAGE_END);
    // These two tests establish header size <= model_size <= image_end <= size, which the reads
    // and unsigned subtractions below depend on. Bytes after image_end are ignored.
    if (model_size < PAK_HEADER_SIZE || model_size > size) return fail(error, "model part size out of the file");
    if (image_end < model_size || image_end > size) return fail(error, "image part end out of the file");
    // The reader's limit is the model part, not the file, so a table that reaches into the images
    // is refused.
    Reader r{data, model_size, error};

    model->version = proto_U32(data, PAK_HDR_VERSION);
    const char* name = (const char*)data + PAK_HDR_NAME;
    // Cuts zero bytes as well as blanks from the end; a field of nothing else gives an empty name.
    size_t n = PAK_HDR_NAME_SIZE;
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == 0)) n--;
    model->name.assign(name, n);
    model->radius = proto_I32(data, PAK_HDR_RADIUS);
    model->base_height = proto_I32(data, PAK_HDR_BASE);
    model->animation = proto_U32(data, PAK_HDR_ANIMATION);
    uint32_t objects = proto_U32(data, PAK_HDR_OBJECTS);
    if (!r.inside(PAK_HEADER_SIZE, (uint64_t)objects * PAK_OBJECT_ENTRY_SIZE))
        return fail(error, "object table outside the model part");
    model->lods.resize(objects);
    for (uint32_t l = 0; l < objects; l++) {
        const uint8_t* e = data + PAK_HEADER_SIZE + PAK_OBJECT_ENTRY_SIZE * l;
        PakLodDesc& lod = model->lods[l];
        lod.switch_distance = proto_I32(e, 0);
        uint32_t obj = proto_U32(e, 4);
        std::string where = "level " + std::to_string(l);
        if (!r.inside(obj, PAK_OBJECT_SIZE)) return fail(error, where + ": object outside the model part");
        uint32_t parts = proto_U32(data + obj, 4);
        // obj was found to lie inside the model part just before, so adding the object size to it
        // cannot wrap.
        if (!r.inside(obj + PAK_OBJECT_SIZE, (uint64_t)parts * PAK_PART_SIZE))
            return fail(error, where + ": parts outside the model part");
        lod.parts.resize(parts);
        for (uint32_t i = 0; i < parts; i++) {
            const uint8_t* q = data + obj + PAK_OBJECT_SIZE + PAK_PART_SIZE * i;
            PakPartDesc& part = lod.parts[i];
            part.yaw = proto_I32(q, 4);
            part.pitch = proto_I32(q, 8);
            part.roll = proto_I32(q, 12);
            part.flags = q[16];
            part.rgb[0] = q[17];
            part.rgb[1] = q[18];
            part.rgb[2] = q[19];
            part.jitter = q[26];
            part.frame = q[31];
            // Parts that point at the same mesh each get a copy of their own, so writing such a
            // model again stores the mesh once per part.
            if (!read_Mesh(r, proto_U32(q, 0), &part.mesh, where + " part " + std::to_string(i))) return false;
        }
    }

    // Image part.
    uint32_t off = model_size;
    if (image_end - off < 4) return fail(error, "image part without its count");
    uint32_t images = proto_U32(data, off);
    off += 4;
    for (uint32_t i = 0; i < images; i++) {
        // off does not pass image_end, as each step forward is tested first, so this difference is
        // the number of bytes left.
        if (image_end - off < PAK_IMAGE_HEADER_SIZE) return fail(error, "image record past the image part");
        const uint8_t* q = data + off;
        PakImageDesc img;
        // Stops at 12 characters because a full name has no terminator and the palette word
        // follows it.
        size_t len = 0;
        while (len < kImageNameMax && q[len] != 0) len++;
        img.name.assign((const char*)q, len);
        img.has_palette = proto_U16(q, 12) != 0;
        img.flags = q[14];
        img.match_flags = q[15];
        img.width = proto_U32(q, 16);
        img.height = proto_U32(q, 20);
        uint32_t coded = proto_U32(q, 24);
        off += PAK_IMAGE_HEADER_SIZE;
        // Tested before the pixels are allocated, which bounds one image to 1024 x 1024 bytes
        // whatever the file claims.
        if (img.width == 0 || img.height == 0 || img.width > kImageSideMax || img.height > kImageSideMax)
            return fail(error, "image \"" + img.name + "\": size out of range");
        if (coded > image_end - off) return fail(error, "image \"" + img.name + "\": coded data past the image part");
        img.pixels.resize((size_t)img.width * img.height);
        uint32_t got = pcx_UnpackRle(data + off, coded, img.pixels.data(), (uint32_t)img.pixels.size());
        // The unpacked count must match the picture exactly, so a stream that ends early is
        // refused instead of leaving pixels unset.
        if (got != img.pixels.size()) return fail(error, "image \"" + img.name + "\": coded data too short");
        // Moves on by the stored length, not by what the decoder used, since the palette or the
        // next record is placed by that length.
        off += coded;
        if (img.has_palette) {
            if (image_end - off < PAK_PALETTE_SIZE) return fail(error, "image \"" + img.name + "\": palette past the image part");
            std::memcpy(img.palette, data + off, PAK_PALETTE_SIZE);
            off += PAK_PALETTE_SIZE;
        }
        model->images.push_back(std::move(img));
    }
    if (error) error->clear();
    return true;
}
