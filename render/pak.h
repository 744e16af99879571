// Models (".pak" files) and the shared texture table.
//
// pak_Load reads a model file: its model part is kept whole, as read, at
// the start of one main-arena block named with the file name, and behind
// it the loader builds the drawer's view of the model: levels of detail,
// parts, meshes, materials, vertices, faces, normals and vectors, with
// every file offset checked once and resolved to a pointer into that view.
// The file bytes themselves are never patched. The model's textures (the
// file's image part, or PCX files named by materials) go into the
// PakTexture table that every model of the level and the cockpit share.
//
// Coordinates are turned into the game's axes on load: a file (x, y, z)
// becomes (x, z, -y). The radius, the base height and the switch distances
// are stored doubled in the file and halved on load.
#pragma once

#include <cstdint>

// A transformed point of a triangle: the model position, the view
// position, the projected screen position (1/128 pixel), the texture
// coordinates (16.16, 1.0 the whole texture) and the shade (16.16 level).
// The loader fills the model position and u, v; the drawer writes the rest
// each frame.
struct RenderVertex {
    int32_t model_x, model_y, model_z;
    int32_t view_x, view_y, view_z;
    int32_t screen_x, screen_y;
    int32_t u, v;
    int32_t shade;
};
static_assert(sizeof(RenderVertex) == 44);

// A material of a mesh. Textured materials (flags & PAK_MAT_TEXTURED) have
// their pixels in texture; solid colours have their palette index (or,
// for a shade material, their shade level 0..31) in colour.
struct ModelMaterial {
    char name[16];  // texture name, always terminated
    uint8_t width_log2;
    uint8_t height_log2;
    uint8_t fixed_shade;  // 0: lit by the drawer
    uint8_t colour;       // after loading: palette index or shade level
    uint8_t rgb[3];       // the file's colour
    uint8_t highlight_gain;
    uint8_t highlight_power;  // 1..3, 0 none
    uint8_t frames;           // animation frames (0 counts as 1)
    uint8_t back_face;        // PAK_BACK_NEXT: back faces use the next material
    uint16_t flags;           // the raster mode of the material's faces
    uint8_t* texture;         // textured: the pixels, (1 << width_log2) wide
};

struct ModelNormal {
    int32_t x, y, z;
    uint8_t cache[4];  // the drawer's lighting terms
};

struct ModelVector {
    int32_t x, y, z;
};

struct ModelFace {
    uint8_t flags;
    uint8_t facing;  // written by the drawer
    uint16_t word;
    ModelMaterial* material;
    RenderVertex* vertices[3];
    ModelNormal* normals[3];  // null in a mesh without normals
};

struct ModelMesh {
    int32_t radius;  // bounding radius, 16.16
    uint32_t material_count, vertex_count, face_count, normal_count, vector_count;
    ModelMaterial* materials;
    RenderVertex* vertices;
    ModelFace* faces;
    ModelNormal* normals;
    ModelVector* vectors;  // eye points, attachment points
    const uint8_t* extra;  // the mesh's sixth block, as in the file (null: none)
    uint32_t extra_size;   // bytes from extra to the end of the model part
    uint32_t fixed;        // axes turned and materials set up (a mesh may serve several parts)
};

struct ModelPart {
    ModelMesh* mesh;
    int32_t yaw, pitch, roll;  // written by the part animation
    uint8_t flags;             // PAK_PART_*
    uint8_t colour;            // light points: palette index after loading
    uint8_t rgb[3];            // light-point colour of the file
    uint8_t jitter;            // Raster.jitter_level for the part's faces
    uint8_t frame;             // the part's own animation frame
};

// One level of detail.
struct PakObject {
    uint32_t switch_distance;  // halved on load
    uint32_t part_count;
    ModelPart* parts;
};

struct PakModel {
    char name[40];           // the model's name, trailing blanks cut
    uint32_t object_count;   // levels of detail, nearest first
    uint32_t radius;         // halved on load
    uint32_t height_offset;  // of the model's base, halved on load
    PakObject* objects;
    const uint8_t* file;     // the model part as read (header first)
    uint32_t file_size;      // bytes of the model part
    uint32_t mesh_count;     // distinct meshes
    ModelMesh* meshes;
    char file_name[64];      // the block's name
};

// Material flags (the raster mode of the faces, plus the drawer's own bits).
enum : uint16_t {
    PAK_MAT_TEXTURED = 0x0008,
    PAK_MAT_SHADE = 0x0080,
    PAK_MAT_ALTERNATE = 0x8000,  // colours matched through the alternate table
};
constexpr uint8_t PAK_BACK_NEXT = 127;

// Part flags read by the loader.
enum : uint8_t { PAK_PART_LIGHTS = 0x02 };

// Image record flags: byte 14, byte 15.
constexpr uint8_t PAK_IMAGE_SHADE = 0x80;
constexpr uint8_t PAK_IMAGE_ALTERNATE = 0x80;
constexpr uint8_t PAK_IMAGE_KEEP_SIZE = 0x04;

// Versions accepted.
constexpr uint32_t PAK_VERSION_FIRST = 0x2001;
constexpr uint32_t PAK_VERSION_LAST = 0x10000;

// At most this many faces in one level of detail (the drawer sorts one
// object's faces in a 1024-entry list).
constexpr uint32_t PAK_MAX_OBJECT_FACES = 900;
// At most this many parts in one level of detail (the drawer places the
// parts after the root at the root's 63 attachment points).
constexpr uint32_t PAK_MAX_PARTS = 64;

// The texture table: textures by name, and one nameless entry per solid
// colour material. All 3000 entries can be used; needing one more ends
// the program.
constexpr uint32_t PAK_TEXTURE_SLOTS = 3000;
constexpr uint32_t PAK_TEXTURE_NAME = 16;
struct PakTextureEntry {
    char name[PAK_TEXTURE_NAME];  // empty for a colour entry
    uint8_t* pixels;              // null for a colour entry
    ModelMaterial* material;      // the colour entry's material
    uint16_t width, height;
};
struct PakTextureTable {
    PakTextureEntry entries[PAK_TEXTURE_SLOTS];
    uint32_t count;
};
extern PakTextureTable PakTexture;

// The default texture: 16 x 16, colour 1 in the top-left and bottom-right
// quarters, colour 255 in the other two.
// Shade materials get it as shade levels (0 and 31), so that their texels
// stay inside the shade table.
constexpr uint32_t PAK_DEFAULT_SIZE = 16;
extern uint8_t PakDefaultTexture[PAK_DEFAULT_SIZE * PAK_DEFAULT_SIZE];
extern uint8_t PakDefaultShadeTexture[PAK_DEFAULT_SIZE * PAK_DEFAULT_SIZE];

// The loader's state.
struct PakLoaderState {
    char file_name[260];  // the file being loaded: the caption of its messages
    uint32_t object;     // the level of detail being fixed up
    uint32_t face_count; // its faces so far
    // The colour-candidate table for materials with PAK_MAT_ALTERNATE,
    // images with PAK_IMAGE_ALTERNATE and light points; null: the current one.
    const uint8_t* alternate_table;
    // Ends the program after a fatal message (sys_FatalExit). When it
    // returns, the load in progress is abandoned and gives no model.
    void (*fatal_exit)();
};
extern PakLoaderState Pak;

// Empties the texture table and makes the default texture. Every level load
// calls it before its shapes.
void pak_Reset();
void pak_MakeDefaultTexture();
// The model of a file; null when it cannot be read, is of another version
// or is damaged (a message box captioned with the file name says which,
// and nothing of it is left in memory).
PakModel* pak_Load(const char* name);
// Frees a model pak_Load gave.
void pak_Free(PakModel* model);

// The pixels of the table entry of exactly that name (byte for byte), with
// its size in LoadedImage.width and .height; null when there is none.
uint8_t* pak_FindTexture(const char* name);
// The texture of that name for the material: from the table, else from the
// PCX file (made to fit the screen palette and entered in the table), else
// a default texture (the missing name logged to "err.txt"). Null only
// when the load must be abandoned (a fatal road that returned).
uint8_t* pak_LoadTexture(const char* name, ModelMaterial* material);
uint8_t* pak_LoadMaterialTexture(ModelMaterial* material);
// Solid colour: the palette index (or shade level) and a table entry.
// 0 when the load must be abandoned.
int pak_SetColourMaterial(ModelMaterial* material);
int pak_SetupMaterial(ModelMaterial* material);
// Light points: the nearest palette colour of the part's colour.
void pak_RecolourPart(ModelPart* part);
// Axis swap and material set-up of a mesh, counting its faces into the
// level of detail; 0 when the load must be abandoned.
int pak_FixupMesh(ModelMesh* mesh);
// Halvings, name trim, every mesh, light points; 0 when abandoned.
int pak_FixupModel(PakModel* model);
// Decodes the image part into the texture table. The part must have been
// checked (pak_CheckImages); 0 when the load must be abandoned.
int pak_AddPcxImages(const uint8_t* images, uint32_t size);
// Whether an image part is sound: every record, its coded data and its
// palette inside, sizes that fit the table and enough coded pixels.
bool pak_CheckImages(const uint8_t* images, uint32_t size);
void pak_ShadeImage(uint8_t* pixels, uint32_t width, uint32_t height);
void pak_TrimName(char* text);
void pak_LogMissingTexture(const char* name);

// Fatal messages: a box, then the fatal road.
void pak_Fail(const char* text);
void pak_FailFaceLimit(uint32_t count);
void pak_FailOutOfMemory();
