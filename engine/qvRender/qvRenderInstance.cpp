/*
 * Fills an instance from a template record in an object bank, picks its level of detail, finds its
 * materials and arranges instances in hierarchies. The matrix drives much of this:
 * UpdateFromMatrix derives scale and mirroring from it and has to follow a change before
 * MeasureLevel is used. A material number leads through the index to a swapped, local, redirected
 * or bank material. A hierarchy is a linked list in which a node's descendants follow it directly,
 * so a count is enough to walk a branch.
 */
#include "qvRender/qvRenderInstance.h"

#include <cmath>
#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderPrimitive.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagObject = qvRenderTag("OBJ.");
constexpr uint32_t kTagHeightMap = qvRenderTag("HMAP");
constexpr uint32_t kTagMaterial = qvRenderTag("MAT.");

float ReadF32(const uint8_t* p) { return qvSysReadLEFloat(p, 0); }

// An object chunk ("OBJ." or "HMAP" with its whole record) at an offset of the image, or null.
const uint8_t* ResolveObject(const qvRenderResource& image, uint32_t offset) {
    const uint8_t* chunk = offset ? image.ResolveChunk(offset) : nullptr;
    if (!chunk || qvSysReadLE32(chunk + kRenderChunkSize) < kRenderChunkHeaderSize + kObjectBodySize) {
        return nullptr;
    }
    const uint32_t tag = qvSysReadLE32(chunk + kRenderChunkTag);
    return tag == kTagObject || tag == kTagHeightMap ? chunk : nullptr;
}

float RowLength(const qvMathVec& row) { return std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z); }

float Determinant3(const qvMathMatrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

void qvRenderInstance::Init() {
    *this = qvRenderInstance{};
    qvMathMat44Identity(matrix);
}

// Nothing is written until the template is known to lie in the bank. Pointers to the bank and the
// template are kept, so both must outlive the instance's use of them. A height grid has to be set
// up after this call, because the levels that hold it are rebuilt here.
bool qvRenderInstance::SetupFromTemplate(const qvRenderObjectBank& bank, const uint8_t* body, const uint8_t* made,
                                         uint32_t madeKey) {
    const uint32_t at = bank.OffsetOf(body);
    QV_GUARD_RET(qvRenderGetLibrary(), at != 0 && bank.Resolve(at, kTemplateBodySize) != nullptr, false,
                 "qvRenderInstance::SetupFromTemplate: the template does not lie in its image");
    object = made;
    key = madeKey;
    flags = kRenderInstanceTestSphere | kRenderInstanceChooseLevel;
    SwapMaterial(0, nullptr);
    localMaterials = nullptr;
    localMaterialCount = 0;
    stencilStamp = 0;
    image = &bank;
    for (int32_t i = 0; i < 16; ++i) {
        matrix[i / 4][i % 4] = ReadF32(body + kTemplateMatrix + 4 * i);
    }
    memcpy(colour, body + kTemplateColour, sizeof colour);
    const uint32_t indexAt = qvSysReadLE32(body + kTemplateMaterials);
    const uint8_t* index = indexAt ? bank.ResolveChunk(indexAt) : nullptr;
    // Once the bank is linked its indexes name chunks of the material image; before, of its own.
    materialImage = index ? (bank.linkedMaterials ? static_cast<const qvRenderResource*>(bank.linkedMaterials) : &bank)
                          : nullptr;
    materialIndex = index && qvSysReadLE32(index) == kRenderTagIndex ? index : nullptr;
    const uint16_t stored = qvSysReadLE16(body + kTemplateLevelCount);
    if (stored > kRenderInstanceLevels) {
        QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderInstance::SetupFromTemplate: %u levels, kRenderInstanceLevels (%d) "
                    "kept", stored, kRenderInstanceLevels);
    }
    levelCount = stored < kRenderInstanceLevels ? stored : kRenderInstanceLevels;
    level = 0;
    measure = 0.0f;
    palette = nullptr;
    paletteCount = 0;
    animTime = 0.0f;
    animMode = kRenderAnimTimeDraw;
    templ = body;
    // Slots past levelCount are cleared too, so a reused instance keeps no stale object or grid.
    // An object that does not resolve leaves null in its level, which still counts.
    for (int32_t i = 0; i < kRenderInstanceLevels; ++i) {
        const uint8_t* record = body + kTemplateLevels + i * kTemplateLevelSize;
        levels[i] = qvRenderLevel{};
        if (i < levelCount) {
            levels[i].object = ResolveObject(bank, qvSysReadLE32(record));
            levels[i].threshold = ReadF32(record + 4);
            for (int32_t w = 0; w < 3; ++w) {
                levels[i].words[w] = qvSysReadLE32(record + 8 + 4 * w);
            }
        }
    }
    // This comes last because it needs the new matrix and adds the mirrored bit to the flags
    // assigned above.
    UpdateFromMatrix();
    return true;
}

void qvRenderInstance::UpdateFromMatrix() {
    const float x = RowLength(matrix[0]);
    const float y = RowLength(matrix[1]);
    const float z = RowLength(matrix[2]);
    scale = std::fmax(x, std::fmax(y, z));
    UpdateMirrorFlag();
}

void qvRenderInstance::UpdateMirrorFlag() {
    determinant = Determinant3(matrix);
    // One negative axis gives a determinant below 0, while two cancel out to a positive one. A
    // flattened matrix with determinant 0 counts as mirrored.
    if (determinant <= 0.0f) {
        flags |= kRenderInstanceMirrored;
    } else {
        flags &= ~kRenderInstanceMirrored;
    }
}

float qvRenderInstance::MeasureLevel(const qvRenderCamera& camera) {
    const qvMathVec p = qvMathMat44TransformPoint(matrix[3], camera.view);
    const float distanceSq = p.x * p.x + p.y * p.y + p.z * p.z;
    const float factor = qvRenderGetLibrary().lodFactor;
    const float t = camera.tanHalf;
    // The measure is a squared quantity, so the level thresholds have to be squared too. A tanHalf
    // of 0.5, distance 20, factor 1 and scale 2 give 0.25 * 400 / 4 = 25.
    measure = t * t * distanceSq * factor * factor / (scale * scale);
    return measure;
}

uint16_t qvRenderInstance::ChooseLevel(const qvRenderCamera& camera) {
    // A lone level with threshold 0 is taken at once; the loop below could never pick it, since no
    // measure is below 0.
    if (levelCount == 0 || (levelCount == 1 && levels[0].threshold == 0.0f)) {
        level = 0;
        measure = 0.0f;
        return level;
    }
    const float m = MeasureLevel(camera);
    level = kRenderLevelNone;
    // The first threshold above the measure wins, so the levels must be in rising order. With
    // thresholds 10, 40 and 90, a measure of 25 picks level 1 and 100 leaves kRenderLevelNone.
    for (uint16_t i = 0; i < levelCount; ++i) {
        if (levels[i].threshold > m) {
            level = i;
            break;
        }
    }
    return level;
}

uint32_t qvRenderInstance::GetUserDataSize() const {
    if (!materialIndex) {
        return 0;
    }
    const uint32_t child = qvSysReadLE32(materialIndex + kRenderChunkChild);
    const uint32_t size = qvSysReadLE32(materialIndex + kRenderChunkSize);
    // The smaller value wins, so a child offset beyond the chunk cannot make CopyUserData read
    // past it.
    return child < size ? child : size;
}

uint32_t qvRenderInstance::CopyUserData(uint8_t* buffer) const {
    const uint32_t size = GetUserDataSize();
    if (buffer && size) {
        memcpy(buffer, materialIndex, size);
    }
    return size;
}

uint16_t qvRenderInstance::MaterialCount() const {
    if (!materialIndex) {
        return 0;
    }
    const uint32_t size = qvSysReadLE32(materialIndex + kRenderChunkSize);
    const uint32_t count = size < kRenderChunkHeaderSize ? 0 : (size - kRenderChunkHeaderSize) / kRenderIndexEntrySize;
    // Capped before the cast, as 65536 would otherwise become 0.
    return static_cast<uint16_t>(count < 0xFFFFu ? count : 0xFFFFu);
}

const uint8_t* qvRenderInstance::Material(uint16_t number) const {
    if (!materialIndex || number >= MaterialCount()) {
        return nullptr;
    }
    const uint8_t* entry = materialIndex + kRenderChunkHeaderSize + number * kRenderIndexEntrySize;
    // The swap goes by entry key, not by number, so each entry with that key shows the swapped
    // material.
    if (swapMaterial && qvRenderSortedEntryKey(entry) == swapKey) {
        return swapMaterial;
    }
    return EntryMaterial(number);
}

const uint8_t* qvRenderInstance::EntryMaterial(uint16_t number) const {
    if (!materialIndex || number >= MaterialCount()) {
        return nullptr;
    }
    const uint32_t value =
        qvSysReadLE32(materialIndex + kRenderChunkHeaderSize + number * kRenderIndexEntrySize + kRenderIndexValue);
    // An entry is either the number of a local copy, when the local bit is set, or a chunk offset
    // in the material image. Only the second kind goes through the redirects of the object's
    // image.
    if (value & kRenderLinkLocal) {
        const uint32_t copy = value & kRenderLinkOffsetMask;
        return localMaterials && copy < static_cast<uint32_t>(localMaterialCount) ? localMaterials[copy].body : nullptr;
    }
    const uint8_t* chunk = materialImage ? materialImage->ResolveChunk(value) : nullptr;
    const uint8_t* body = chunk && qvSysReadLE32(chunk) == kTagMaterial ? chunk + kRenderChunkHeaderSize : nullptr;
    const qvRenderModel* copy = image && body ? image->RedirectOf(body) : nullptr;
    return copy ? copy->body : body;
}

bool qvRenderInstance::SetLocalMaterials(const uint8_t* index, const qvRenderModel* copies, int32_t count) {
    QV_GUARD_RET(qvRenderGetLibrary(),
                 index && qvSysReadLE32(index) == kRenderTagIndex &&
                     qvSysReadLE32(index + kRenderChunkSize) >= kRenderChunkHeaderSize && count >= 0,
                 false, "qvRenderInstance::SetLocalMaterials: the copy is no material index");
    // Only pointers are kept, so the index and the copies must outlive their use here. The
    // material image stays as it was, and entries without the local bit still resolve in it.
    materialIndex = index;
    localMaterials = copies;
    localMaterialCount = copies ? count : 0;
    return true;
}

// Looks a body up in the places EntryMaterial may have taken it from: local copies, then
// redirected ones, then the bank itself.
qvRenderModel qvRenderInstance::ModelOf(uint8_t* body) const {
    for (int32_t i = 0; body && i < localMaterialCount; ++i) {
        if (localMaterials[i].body == body) {
            return localMaterials[i];
        }
    }
    if (const qvRenderModel* copy = image ? image->RedirectedCopy(body) : nullptr) {
        return *copy;
    }
    return materialImage ? qvRenderModel::FromBank(*materialImage, body) : qvRenderModel{};
}

// One swap is held at a time, and a null material ends it whatever the key.
void qvRenderInstance::SwapMaterial(uint64_t entryKey, const uint8_t* material) {
    swapKey = entryKey;
    swapMaterial = material;
}

void qvRenderInstanceNode::Init() {
    *this = qvRenderInstanceNode{};
    qvMathMat44Identity(local);
}

void qvRenderInstanceNode::Setup(uint32_t elementWord, qvRenderInstance* nodeInstance, uint16_t descendantCount) {
    element = elementWord;
    instance = nodeInstance;
    descendants = descendantCount;
    parent = next = spare = nullptr;
    if (nodeInstance) {
        // The instance's matrix is taken as the local one at this moment. After PlaceHierarchy it
        // holds a world placement, so setting the node up again would make that the local matrix.
        local = nodeInstance->matrix;
    } else {
        qvMathMat44Identity(local);
    }
}

qvRenderInstanceNode* qvRenderInstanceNode::Find(qvRenderInstanceNode* list, const uint8_t* object, uint32_t key) {
    for (qvRenderInstanceNode* node = list; node; node = node->next) {
        if (node->instance && node->instance->object == object && node->instance->key == key) {
            return node;
        }
    }
    return nullptr;
}

qvRenderInstanceNode* qvRenderInstanceNode::FindByObject(qvRenderInstanceNode* list, const uint8_t* object,
                                                         bool (*match)(const qvRenderInstanceNode& node)) {
    for (qvRenderInstanceNode* node = list; node; node = node->next) {
        if (node->instance && node->instance->object == object && (!match || match(*node))) {
            return node;
        }
    }
    return nullptr;
}

qvRenderInstanceNode* qvRenderInstanceNode::FindInHierarchy(qvRenderInstanceNode* root, const uint8_t* object) {
    qvRenderInstanceNode* node = root;
    // The bound includes the root itself: with 3 descendants, four nodes are visited and the rest
    // of the list is left alone.
    for (int32_t i = 0; node && i <= root->descendants; ++i, node = node->next) {
        if (node->instance && node->instance->object == object) {
            return node;
        }
    }
    return nullptr;
}

void qvRenderInstanceNode::SetFlags(qvRenderInstanceNode* node, uint32_t bits) {
    const int32_t count = node ? node->descendants + 1 : 0;
    for (int32_t i = 0; i < count && node; ++i, node = node->next) {
        node->flags |= bits;
    }
}

void qvRenderInstanceNode::ClearFlags(qvRenderInstanceNode* node, uint32_t bits) {
    const int32_t count = node ? node->descendants + 1 : 0;
    for (int32_t i = 0; i < count && node; ++i, node = node->next) {
        node->flags &= ~bits;
    }
}

// Each child is multiplied by its parent's finished matrix, so parents have to be visited before
// their children. The local matrices stay unchanged, so repeated calls do not pile up placements.
// A child whose parent has no instance keeps its old matrix.
void qvRenderInstanceNode::PlaceHierarchy(qvRenderInstanceNode* root, const qvMathMatrix& world) {
    if (!root || !root->instance) {
        return;
    }
    qvMathMatrixMultiply(root->instance->matrix, root->local, world);
    root->instance->UpdateFromMatrix();
    ForEachDescendant(root, [](qvRenderInstanceNode* child, qvRenderInstanceNode* parent) {
        if (child->instance && parent->instance) {
            qvMathMatrixMultiply(child->instance->matrix, child->local, parent->instance->matrix);
            child->instance->UpdateFromMatrix();
        }
    });
}
