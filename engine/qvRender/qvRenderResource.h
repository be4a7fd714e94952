#pragma once
// Resource images: one block of bytes per asset (textures, materials, geometry, object banks), used in
// place for its whole life. A 16-byte root header (version, flags, size, kind) is followed by a tree of
// chunks, each a 16-byte header (tag, reserved, size, offset of the first child) and its body.
// References inside an image stay 32-bit offsets from the image's start; Resolve is the one way from
// such an offset to memory, always checked against the image. Loading attaches a handle, checks the
// image whole (the "REAL" relocation lists included) and installs it: the handle's class acts on
// each chunk it knows, parents before children. Unloading walks the tree again and undoes each chunk.

#include <cstdint>

#include "qvRender/qvRenderHash.h"
#include "qvSys/qvSysBytes.h"

class qvRenderModel;

// A four-character tag as stored: the first character is the lowest byte.
constexpr uint32_t qvRenderTag(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

constexpr uint32_t kRenderTagRelocations = qvRenderTag("REAL");
constexpr uint32_t kRenderTagBitmap = qvRenderTag("BMAP");
constexpr uint32_t kRenderTagLayers = qvRenderTag("LAYA");
constexpr uint32_t kRenderTagLayer = qvRenderTag("LAY.");
constexpr uint32_t kRenderTagParameters = qvRenderTag("PARA");
constexpr uint32_t kRenderTagParameter = qvRenderTag("PAR.");
constexpr uint32_t kRenderTagMaterials = qvRenderTag("MATA");
constexpr uint32_t kRenderTagIndex = qvRenderTag("HASH");
constexpr uint32_t kRenderTagMaterial = qvRenderTag("MAT.");
constexpr uint32_t kRenderTagGeometry = qvRenderTag("GEOA");
constexpr uint32_t kRenderTagPrimitive = qvRenderTag("PRIM");
constexpr uint32_t kRenderTagMeshBanks = qvRenderTag("MBNA");
constexpr uint32_t kRenderTagObjects = qvRenderTag("OBJA");
constexpr uint32_t kRenderTagInstances = qvRenderTag("INSA");
constexpr uint32_t kRenderTagHierarchies = qvRenderTag("HIEA");
constexpr uint32_t kRenderKindTextures = qvRenderTag(".2DB");
constexpr uint32_t kRenderKindMaterials = qvRenderTag(".2DM");

constexpr uint32_t kRenderImageAlignment = 16;       // an image starts at the first such address of its buffer
constexpr uint32_t kRenderRootHeaderSize = 16;
constexpr uint32_t kRenderChunkHeaderSize = 16;
constexpr uint32_t kRenderIndexEntrySize = 16;       // hashcode, value (offset), reserved
constexpr uint32_t kRenderIndexValue = 8;            // an index entry's value
constexpr uint32_t kRenderRootInstalled = 0x1;       // root flags bit while the image is installed
constexpr uint32_t kRenderRelocationListSpan = 65536;  // a "REAL" chunk applies its count modulo this
constexpr uint32_t kRenderBitmapHeaderSize = 64;     // a "BMAP" chunk up to its pixel data
constexpr uint32_t kRenderBitmapFlagsOffset = 32;
constexpr int32_t kRenderObjectRedirects = 16;       // materials one object-bank handle draws through copies
constexpr uint32_t kRenderBitmapMadeAtInstall = 0x100 | 0x200;  // dynamic texture or render target
constexpr uint32_t kRenderDeadMarker = 0x46524545;   // written into the links of dead objects
constexpr int32_t kRenderMaxChunkDepth = 32;         // deeper than any image kind nests; deeper trees are refused
constexpr uint16_t kRenderTextureMajor = 2;
constexpr uint16_t kRenderTextureMinor = 0;
constexpr uint16_t kRenderGeometryMajor = 3;         // other geometry versions stay as stored

// Field offsets of the headers.
constexpr uint32_t kRenderRootMajor = 0;
constexpr uint32_t kRenderRootMinor = 2;
constexpr uint32_t kRenderRootFlags = 4;
constexpr uint32_t kRenderRootSize = 8;
constexpr uint32_t kRenderRootKind = 12;
constexpr uint32_t kRenderChunkTag = 0;
constexpr uint32_t kRenderChunkSize = 8;
constexpr uint32_t kRenderChunkChild = 12;

// The marker written where a dead handle's links were.
uint8_t* qvRenderDeadLink();

class qvRenderResource {
public:
    virtual ~qvRenderResource() = default;
    // True to go on (and, below the top level, to descend into the chunk's children).
    virtual bool InstallChunk(uint8_t* chunk);
    virtual void UninstallChunk(uint8_t* chunk);

    // False for a null buffer, and (logged) for one too short to hold a root header once aligned.
    bool Attach(uint8_t* buffer, uint32_t bufferSize);
    void Detach();
    // Checks the whole image, then installs it. False (logged, nothing installed) for an image that is
    // not sound; false after the chunk whose install failed, with its children walked.
    bool Install();
    // Uninstalls every chunk, parents before children, and detaches. Nothing when detached.
    void Unload();

    // The one way from an offset stored in the image to memory: null for offset 0, or when `bytes`
    // from the offset do not lie inside the image.
    uint8_t* Resolve(uint32_t offset, uint32_t bytes) const;
    // The chunk at an offset: null unless its header and its whole size lie inside the image.
    uint8_t* ResolveChunk(uint32_t offset) const;
    uint32_t OffsetOf(const uint8_t* pointer) const;

    // The named chunk of a container's index (its first child), or null.
    uint8_t* FindEntry(const uint8_t* container, hashcode key) const;
    // The key of the index entry whose value is the chunk, 0 when none (a linear scan).
    hashcode KeyOf(const uint8_t* container, const uint8_t* chunk) const;
    // The same over the handle's first container, by name; answers the chunk's body.
    uint8_t* FindEntryByName(const char* name) const;
    int32_t GetEntryCount() const;
    uint8_t* GetEntryData(int32_t index) const;  // the body of entry i's chunk, null when its value is 0
    // The chunk of a container's index entry i (in key order), null past the index.
    uint8_t* EntryAt(const uint8_t* container, int32_t index) const;
    // The number of entries of a container's index (0 without one).
    int32_t EntryCount(const uint8_t* container) const;

    uint8_t* Root() const { return root; }
    uint8_t* FirstChunk() const { return firstChunk; }
    uint32_t ImageSize() const { return imageSize; }
    uint32_t Kind() const;
    uint16_t Major() const;
    uint16_t Minor() const;
    bool Installed() const;
    uint32_t RelocationCount() const { return relocations; }

    static bool Load2DB(class qvRenderTexture& handle, uint8_t* buffer, uint32_t size);
    static bool Load2DM(class qvRenderMaterialBank& handle, uint8_t* buffer, uint32_t size);
    static bool LoadGeometry(class qvRenderGeometryBank& handle, uint8_t* buffer, uint32_t size);
    static bool LoadObjects(class qvRenderObjectBank& handle, uint8_t* buffer, uint32_t size);
    static void UnloadObjects(class qvRenderObjectBank& handle);
    static void UnloadAndMark(class qvRenderGeometryBank& handle);

    // Checks an attached image without installing it; false (logged) names the first fault.
    bool Validate();
    // Every chunk of a sound image in walk order, parents before children (depth 0 at the top level).
    using ChunkVisitor = void (*)(const uint8_t* chunk, int32_t depth, void* context);
    bool ForEachChunk(ChunkVisitor visitor, void* context);

protected:
    // The container the name lookups use: the first one the class keeps.
    virtual const uint8_t* FirstContainer() const { return nullptr; }

private:
    bool ValidateRegion(uint32_t start, uint32_t end, int32_t depth);
    bool ValidateRelocations(uint32_t chunk, uint32_t size);
    uint32_t SizeWithin(uint32_t at, uint32_t end) const;
    uint32_t FirstChildOf(uint32_t at, uint32_t size) const;
    bool InstallChildren(uint32_t at, uint32_t size, int32_t depth);
    void UninstallTree(uint32_t at, uint32_t end, int32_t depth);
    void VisitTree(uint32_t at, uint32_t size, int32_t depth, ChunkVisitor visitor, void* context) const;
    uint8_t* EntryBody(uint32_t value) const;
    const uint8_t* IndexOf(const uint8_t* container, uint32_t* count) const;

    uint8_t* root = nullptr;
    uint8_t* firstChunk = nullptr;
    uint32_t capacity = 0;   // bytes of the buffer from the root on
    uint32_t imageSize = 0;  // the root's size, at most the capacity
    uint32_t chunksEnd = 0;  // where the top-level chunks end: fewer than a header's bytes may pad the image
    uint32_t relocations = 0;
    bool validated = false;
    bool installedOnce = false;
};

class qvRenderTexture : public qvRenderResource {
public:
    bool InstallChunk(uint8_t* chunk) override;
    void UninstallChunk(uint8_t* chunk) override;
    uint8_t* bitmap = nullptr;  // the "BMAP" chunk

protected:
    const uint8_t* FirstContainer() const override { return bitmap; }
};

class qvRenderMaterialBank : public qvRenderResource {
public:
    bool InstallChunk(uint8_t* chunk) override;
    void UninstallChunk(uint8_t* chunk) override;
    uint8_t* materials = nullptr;   // "MATA"
    uint8_t* index = nullptr;       // "HASH"
    uint8_t* parameters = nullptr;  // "PARA"
    uint8_t* layers = nullptr;      // "LAYA"

protected:
    const uint8_t* FirstContainer() const override { return materials; }
};

class qvRenderGeometryBank : public qvRenderResource {
public:
    bool InstallChunk(uint8_t* chunk) override;
    void UninstallChunk(uint8_t* chunk) override;
    uint8_t* geometry = nullptr;  // "GEOA"

protected:
    const uint8_t* FirstContainer() const override { return geometry; }
};

class qvRenderObjectBank : public qvRenderResource {
public:
    bool InstallChunk(uint8_t* chunk) override;
    void UninstallChunk(uint8_t* chunk) override;  // its meshes' device buffers go
    uint8_t* meshBanks = nullptr;    // "MBNA"
    uint8_t* objects = nullptr;      // "OBJA"
    uint8_t* instances = nullptr;    // "INSA"
    uint8_t* hierarchies = nullptr;  // "HIEA"
    // The material image the templates' material indexes were linked to (LinkMaterials), null before.
    const qvRenderMaterialBank* linkedMaterials = nullptr;

    // Fills the material index of every template (its "HASH" entries name materials by hashcode) with
    // the chunks of those materials in `materials`; instances made afterwards draw with them. A name the
    // material image lacks is left empty (logged): its meshes take the default material. Answers the
    // number of entries resolved.
    int32_t LinkMaterials(const qvRenderMaterialBank& materials);

    // Material redirects of this handle: the templates' index entries that name the material `from`
    // ("MAT." body) draw `to` instead (a copy that the caller keeps alive while it is redirected), for
    // every instance of this handle, made before or after. Redirecting `from` again replaces its copy.
    // False (logged) once kRenderObjectRedirects materials are redirected, or for a null argument.
    bool RedirectMaterial(const uint8_t* from, const qvRenderModel* to);
    void ClearMaterialRedirects() { redirectCount = 0; }
    // The copy drawn for a material of the image, null when it is not redirected.
    const qvRenderModel* RedirectOf(const uint8_t* from) const;
    // The redirected copy whose body this is, null for none.
    const qvRenderModel* RedirectedCopy(const uint8_t* body) const;
    int32_t RedirectCount() const { return redirectCount; }

protected:
    const uint8_t* FirstContainer() const override { return meshBanks; }

private:
    struct Redirect {
        const uint8_t* from;
        const qvRenderModel* to;
    };
    Redirect redirects[kRenderObjectRedirects] = {};
    int32_t redirectCount = 0;
};
