#pragma once
// The render library's core, behind the qvRender object: the memory figure, the Init steps that carve
// the arena and make the device, the frame and the termination. The node pools the library carves for
// its own lists live here.

#include <cstdint>

#include "qvRender/qvRenderArena.h"
#include "qvRender/qvRenderConfig.h"
#include "qvRender/qvRenderMaterial.h"

class qvRender;

constexpr uint32_t kRenderObjectNodeSize = 16;  // render-object list node: item, next
constexpr uint32_t kRenderListNodeSize = 24;    // resource and instance list node: item, previous, next
// The library's default material: one parameter and its 16 bytes of data.
constexpr uint32_t kRenderDefaultMaterialParameters = 1;
constexpr uint32_t kRenderDefaultMaterialData = 16;

struct qvRenderLibraryPools {
    qvRenderNodePool objectNodes[2];  // render-object list nodes
    qvRenderNodePool instanceSetModelNodes;
    qvRenderNodePool instanceSetTextureNodes;
    qvRenderNodePool resourceSetModelNodes;
    qvRenderNodePool resourceSetTextureNodes;
    qvRenderNodePool resourceSetAnimationNodes;
    qvRenderNodePool instances;       // the instances of instance sets
    qvRenderNodePool hierarchyNodes;  // and their hierarchy nodes
};

// Bytes the library carves from its arena with this configuration.
uint64_t qvRenderLibraryMemorySize(const qvRenderConfig& config);
// The Init steps; answers the state (0 ready, 1 initialisation failed, 3 arena misaligned). A failed
// Init undoes what it made.
int32_t qvRenderLibraryInit(qvRender& library);
// One frame; answers the state (0 while the device works, 4 once it failed).
int32_t qvRenderLibraryDrawFrame(qvRender& library, bool present);
void qvRenderLibraryTerm(qvRender& library);
// Draws the frame's scenes (with `draw` false only the per-frame lists are emptied).
void qvRenderLibraryDrawScenes(bool draw);

qvRenderArena& qvRenderGetArena();
// The material built in the arena at Init (of the default family); empty before Init and after Term.
const qvRenderModel& qvRenderGetDefaultMaterial();
qvRenderLibraryPools& qvRenderGetPools();
// A node of one of the pools above, taken or given back under the pools' lock: instances, hierarchy
// nodes and render-object nodes are made by the main thread and by loading workers (a spot's or a
// sector's install) alike.
void* qvRenderTakeShared(qvRenderNodePool& pool);
void qvRenderGiveShared(qvRenderNodePool& pool, void* node);
