#pragma once
// Render lists: while a camera scene is drawn every visible mesh is posted into one of a fixed set of
// named lists chosen by its material, and the lists are drawn in their fixed order when the scene ends
// (opaque cars before vegetation, alpha-tested before blended, the front end last). Inside a list posts
// are grouped by material and then by geometry so that each is bound once; a list can instead keep post
// order, or sort by view depth. Every record comes from four pools carved from the render arena and goes
// back as it is drawn: posting and drawing never allocate.
//
// The material sort record is the material's "MAT." body: its first u16 is the list identifier the
// classifier gave it, and the u32 at kRenderSortRecordCache is the handle of the material entry made for
// it in the current frame. A geometry is a "PRIM" body, which caches its geometry entry and that entry's
// material entry in two run-time words. Handles are pool indices + 1; 0 is none.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvRender/qvRenderConfig.h"

class qvRenderHook;
class qvRenderInstance;
class qvRenderObjectList;

constexpr uint32_t kRenderListSortNearFirst = 0x1;
constexpr uint32_t kRenderListSortFarFirst = 0x2;
constexpr uint32_t kRenderListPostOrder = 0x4;
constexpr int32_t kRenderListShipped = 45;           // lists of the shipped table
constexpr int32_t kRenderListNameSize = 32;
constexpr uint32_t kRenderSortRecordCache = 12;      // u32 in the "MAT." body: the frame's material entry
constexpr uint32_t kRenderMaterialFlags = 4;         // u32 in the "MAT." body
constexpr uint32_t kRenderMaterialNeverDrawn = 0x8;
constexpr uint32_t kRenderMaterialInstanced = 0x4;   // drawn through the instancing path
constexpr uint32_t kRenderMaterialSettingsSize = 228; // a "MAT." body with one parameter block

// Geometry entry kinds.
constexpr uint32_t kRenderGeometryPlain = 0;
constexpr uint32_t kRenderGeometryExtra = 1;          // drawn with its extra argument (height maps)
// Instance entry draw modes.
constexpr uint32_t kRenderDrawGeometry = 0;           // posted as geometry: its matrix, no instance
constexpr uint32_t kRenderDrawInstance = 1;

struct qvRenderListDescriptor {
    uint32_t identifier;
    const char* name;
    uint32_t modeFlags;
    uint32_t zero;
};
// The 45 lists, "CAR" to "PROFILE", in identifier order.
const qvRenderListDescriptor* qvRenderListShippedTable();

// An instance entry as the drawing code and the instancing path see it.
struct qvRenderInstanceEntry {
    qvMathMatrix matrix;
    uint32_t drawMode = kRenderDrawInstance;
    uint32_t spare = 0;
    const void* owner = nullptr;
    qvRenderInstance* instance = nullptr;
    const qvRenderObjectList* parameters = nullptr;
    uint32_t prev = 0;
    uint32_t next = 0;
};

uint64_t GetRenderListsMemorySize(const qvRenderListConfig& config);
// Carves the list records and the four pools from the render arena and copies the descriptors (the
// shipped table when the configuration names none). False (logged) when the arena is short or the
// configuration names more lists than its table holds.
bool InitRenderLists(const qvRenderListConfig& config);
// Every entry back to its pool, every cache forgotten.
void ClearRenderLists();
void TermRenderLists();
// Posts a geometry of an instance (kind 0 or 1) with its material; the local centre gives the depth
// key of the sorted lists. False (logged) when a pool is empty or the list identifier is unknown.
bool PostInstance(uint8_t* sortRecord, qvRenderInstance* instance, uint8_t* geometry, uint32_t kind,
                  const qvMathVec& localCentre, const void* extra);
bool PostGeometry(uint8_t* sortRecord, const qvMathMatrix& matrix, uint8_t* geometry, uint32_t kind,
                  uint32_t userValue, const void* owner, const qvRenderObjectList* parameters);
// Draws every list in identifier order and gives every entry back, between the Call and the Second of
// the lists' hook when one is set (each given 0; the draw state tells the scene): a device state that
// one scene's lists take and the next scene's do not.
void DrawRenderLists();
// Null takes the hook away; the lists' set-up forgets it.
void qvRenderSetListsHook(qvRenderHook* hook);
qvRenderHook* qvRenderGetListsHook();

// The classifier's list identifier written into a material when it is registered (nothing without one).
void qvRenderListClassify(uint8_t* material);
// The library's default material: the one installed by the material layer, else a plain built-in one.
uint8_t* qvRenderDefaultMaterial();
void qvRenderSetDefaultMaterial(uint8_t* material);

// Records in use, for the maintainers' pages and the tests.
struct qvRenderListUse {
    uint32_t sections;
    uint32_t materials;
    uint32_t geometries;
    uint32_t instances;
};
qvRenderListUse qvRenderListsInUse();
// How many more PostGeometry calls with this material the pools can take: the free geometry and
// instance entries, and the free material entries when its list keeps post order (every post a
// material entry of its own). 0 for a material of an unknown list.
uint32_t qvRenderListsPostRoom(const uint8_t* sortRecord);
int32_t qvRenderListCount();
const char* qvRenderListName(int32_t identifier);
