/*
 * Holds a fixed array of sky models, each a node hierarchy with a near and a far part that turn
 * about the vertical axis and are drawn blended. Add builds an object: it poses the hierarchy,
 * converts the materials, and takes each part's speed from its name and its base position from its
 * world matrix. Rebase only moves the stored positions, so the models follow at the next Rotate,
 * which rebuilds the matrices. Colour changes are packed into the instances at once, and Post
 * hands the two parts to their scenes.
 */
#include "effects/SkyObjectSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/OwnMaterial.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderShaderRegistry.h"

namespace {

constexpr int32_t kHierarchyDepthMax = 32;

// Alpha-blended behind the world: no depth test or write, no culling, no alpha test.
constexpr OwnMaterialStates kSkyObjectStates{kSkyObjectShaderClass, 2, 2, 3, 1, 5, 6, 0};

// The picture times the vertex colour and the material's colour modulated by the instance's (vertex
// register 241, set for each draw of an instance that modulates).
const char* const kSkyObjectVertex = R"(layout(location = 0) in vec3 position;
layout(location = 2) in vec4 colour;
layout(location = 4) in vec2 texCoord0;
out vec4 vertexColour;
out vec2 uv0;
void main() {
    vec4 p = vec4(position, 1.0);
    gl_Position = gfxClip(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
    vertexColour = colour * vc[241];
    uv0 = texCoord0;
}
)";
const char* const kSkyObjectPixel = R"(uniform sampler2D s0;
in vec4 vertexColour;
in vec2 uv0;
void main() { gfxWrite(texture(s0, uv0) * vertexColour); }
)";

// Visits the hierarchy's nodes below `root` in list order with their parents (a node's subtree is the
// `descendants` nodes after it), to the given depth below root (0: all).
template <class Fn>
void ForEachDescendant(qvRenderInstanceNode* root, int32_t maxDepth, Fn&& fn) {
    if (root == nullptr) {
        return;
    }
    qvRenderInstanceNode* stack[kHierarchyDepthMax];
    int32_t ends[kHierarchyDepthMax];
    int32_t depth = 0;
    stack[depth] = root;
    ends[depth++] = root->descendants;
    qvRenderInstanceNode* current = root->next;
    for (int32_t i = 1; current != nullptr && i <= root->descendants; ++i, current = current->next) {
        // Drops the ancestors whose subtree ended before position i; the root always stays. With a
        // root over A, A's child B, and C, A ends at 2: B (i = 2) gets A as parent, while C (i =
        // 3) pops A and gets the root.
        while (depth > 1 && i > ends[depth - 1]) {
            --depth;
        }
        // The stack depth is the node's level below the root, so a limit of 1 visits direct
        // children only.
        if (maxDepth == 0 || depth <= maxDepth) {
            fn(current, stack[depth - 1]);
        }
        // With the stack full a node is not pushed, and the nodes below it are given the deepest
        // ancestor held as their parent.
        if (current->descendants > 0 && depth < kHierarchyDepthMax) {
            stack[depth] = current;
            ends[depth++] = i + current->descendants;
        }
    }
}

void SetWorld(qvRenderInstanceNode* node, const qvMathMatrix& world) {
    if (node->instance != nullptr) {
        node->instance->matrix = world;
        node->instance->UpdateFromMatrix();
    }
}

// World matrices: a node in `placed` (or the root) stands at its own matrix, every other node at its
// local matrix times its parent's world matrix.
void UpdateWorld(qvRenderInstanceNode* root, qvRenderInstanceNode* const* placed = nullptr, int32_t placedCount = 0) {
    // The root must be set first: list order puts parents before children, so each product below
    // reads a parent matrix that is already up to date.
    SetWorld(root, root->local);
    ForEachDescendant(root, 0, [&](qvRenderInstanceNode* child, qvRenderInstanceNode* parent) {
        // Placed nodes carry world positions in their local matrix, so multiplying by the parent
        // would apply its transform twice. A parent without an instance has no world matrix to
        // multiply by.
        if (std::find(placed, placed + placedCount, child) != placed + placedCount || parent->instance == nullptr) {
            SetWorld(child, child->local);
            return;
        }
        qvMathMatrix world;
        qvMathMatrixMultiply(world, child->local, parent->instance->matrix);
        SetWorld(child, world);
    });
}

qvRenderInstanceNode* FindPart(qvRenderInstanceNode* root, uint64_t key) {
    qvRenderInstanceNode* node = root;
    // The bound includes the root itself at i = 0, and the first match in list order wins.
    for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
        if (node->instance != nullptr && node->instance->name == key) {
            return node;
        }
    }
    return nullptr;
}

qvRenderInstanceNode* FindSuffixed(qvRenderInstanceNode* root, const char* name, const char* suffix) {
    char text[kSkyObjectNameMax + 3];
    snprintf(text, sizeof text, "%s%s", name, suffix);
    return FindPart(root, qvRenderHashName(text));
}

// The node's materials drawn as alpha-blended sky materials, their shaders chosen again.
void MakeSkyMaterials(qvRenderInstanceNode* node) {
    qvRenderInstance* instance = node->instance;
    if (instance == nullptr) {
        return;
    }
    instance->flags |= kSkyObjectInstanceFlag;
    for (uint16_t m = 0; m < instance->MaterialCount(); ++m) {
        const qvRenderModel material = instance->ModelOf(const_cast<uint8_t*>(instance->EntryMaterial(m)));
        if (!material.Valid()) {
            continue;
        }
        // The states go in before the shaders are chosen, since they include the shader class.
        ApplyOwnMaterialStates(material.body, kSkyObjectStates);
        if (qvRenderMaterialFamily(material) == kSkyObjectFamily) {
            RegisterOwnShaderPair(material, kSkyObjectVertex, kSkyObjectPixel);
        } else if (qvRenderGetLibrary().initialised) {
            qvRenderGetShaderRegistry().ResolveShaders(material, 0);
        }
    }
}

// Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128. The clamp comes before the cast because
// converting an out-of-range float to a byte is undefined; 2.0 gives 255 and a negative value 0.
uint8_t ColourByte(float c) { return static_cast<uint8_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f)); }

}  // namespace

// Reads the key as up to eight characters, the first in the lowest byte, and returns the number
// formed by the digits at its end. A key holding "CLOUD12" gives 12; one without final digits
// gives 0, so that part does not turn. Eight digits still fit the result.
int32_t SkyPartSpeed(uint64_t name) {
    char bytes[8];
    for (int32_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(name >> (8 * i));
    }
    int32_t end = 8;
    while (end > 0 && bytes[end - 1] == '\0') {
        --end;
    }
    int32_t start = end;
    while (start > 0 && bytes[start - 1] >= '0' && bytes[start - 1] <= '9') {
        --start;
    }
    int32_t speed = 0;
    for (int32_t i = start; i < end; ++i) {
        speed = speed * 10 + (bytes[i] - '0');
    }
    return speed;
}

void CSkyObject::Rotate(float step) {
    if (hierarchy == nullptr) {
        return;
    }
    for (int32_t p = 0; p < kSkyObjectParts; ++p) {
        qvRenderInstanceNode* node = parts[p];
        if (node == nullptr) {
            continue;
        }
        angles[p] += speeds[p] * step;
        // One subtraction is enough only while speed times step stays below a full turn.
        if (angles[p] >= kSkyTwoPi) {
            angles[p] -= kSkyTwoPi;
        }
        qvMathMatrixSetRotationY(node->local, angles[p]);
        // The position comes from currentPositions each time, which is how a Rebase reaches the
        // matrices.
        node->local.row[3] = qvMathVec{currentPositions[p].x, currentPositions[p].y, currentPositions[p].z, 1.0f};
    }
    // The parts are passed as placed nodes, so each turns by its own angle only; nodes that are
    // not parts follow their parent.
    UpdateWorld(hierarchy, parts, kSkyObjectParts);
}

// The instances hold their own byte copy of the colour, so this must run after every change to it.
// The walk covers the root and all its descendants.
void CSkyObject::PackColour() {
    if (hierarchy == nullptr) {
        return;
    }
    const uint8_t packed[4] = {ColourByte(colour[0]), ColourByte(colour[1]), ColourByte(colour[2]),
                               ColourByte(colour[3])};
    qvRenderInstanceNode* node = hierarchy;
    for (int32_t i = 0; node != nullptr && i <= hierarchy->descendants; ++i, node = node->next) {
        if (node->instance != nullptr) {
            memcpy(node->instance->colour, packed, sizeof packed);
        }
    }
}

// Forgets the hierarchies without freeing them; Clear is the call that gives them back first.
void CSkyObjectSet::Empty() {
    for (CSkyObject& object : objects) {
        object = CSkyObject{};
    }
    count = 0;
    config = nullptr;
}

bool CSkyObjectSet::Add(qvRenderInstanceSet& instances, const char* name, const float rgba[4]) {
    if (count >= static_cast<uint32_t>(kSkyObjectsMax) || name == nullptr) {
        return false;
    }
    CSkyObject& object = objects[count];
    // The slot may still hold an earlier object's parts and angles.
    object = CSkyObject{};
    snprintf(object.name, sizeof object.name, "%s", name);
    // The hash is taken from the stored copy, so a name too long for the field is looked up in its
    // shortened form.
    object.hierarchy = instances.CreateHierarchy(qvRenderHashName(object.name));
    if (object.hierarchy == nullptr) {
        object = CSkyObject{};
        return false;
    }
    // Must precede the loop over the parts below, which reads the world matrices for the base
    // positions.
    UpdateWorld(object.hierarchy);
    object.nearPart = FindSuffixed(object.hierarchy, object.name, "_N");
    object.farPart = FindSuffixed(object.hierarchy, object.name, "_F");
    memcpy(object.colour, rgba, sizeof object.colour);
    qvRenderInstanceNode* node = object.hierarchy;
    for (int32_t i = 0; node != nullptr && i <= object.hierarchy->descendants; ++i, node = node->next) {
        MakeSkyMaterials(node);
    }
    object.parts[kSkyPartRoot] = object.hierarchy;
    object.parts[kSkyPartNear] = object.nearPart;
    object.parts[kSkyPartFar] = object.farPart;
    const int32_t firstChild[2] = {kSkyPartNearChildren, kSkyPartFarChildren};
    qvRenderInstanceNode* roots[2] = {object.nearPart, object.farPart};
    for (int32_t k = 0; k < 2; ++k) {
        int32_t children = 0;
        ForEachDescendant(roots[k], 1, [&](qvRenderInstanceNode* child, qvRenderInstanceNode*) {
            // Children past the limit do not become parts: they get no speed of their own and move
            // with their parent.
            if (children < kSkyObjectChildrenMax) {
                object.parts[firstChild[k] + children++] = child;
            }
        });
    }
    for (int32_t p = 0; p < kSkyObjectParts; ++p) {
        const qvRenderInstanceNode* part = object.parts[p];
        if (part != nullptr && part->instance != nullptr) {
            object.speeds[p] = static_cast<float>(SkyPartSpeed(part->instance->name));
            object.basePositions[p] = part->instance->matrix.row[3];
            object.currentPositions[p] = object.basePositions[p];
        }
    }
    object.PackColour();
    // Raised last, so a failed Add leaves the set's count as it was.
    ++count;
    return true;
}

// Needs the same instance set that Add was given, as the hierarchies were created there.
void CSkyObjectSet::Clear(qvRenderInstanceSet& instances) {
    for (uint32_t i = 0; i < count; ++i) {
        if (objects[i].hierarchy != nullptr) {
            instances.FreeHierarchy(objects[i].hierarchy);
        }
    }
    Empty();
}

void CSkyObjectSet::Rotate(float step) {
    for (uint32_t i = 0; i < count; ++i) {
        objects[i].Rotate(step);
    }
}

void CSkyObjectSet::Rebase(const qvMathVec& origin) {
    for (uint32_t i = 0; i < count; ++i) {
        CSkyObject& object = objects[i];
        for (int32_t p = 0; p < kSkyObjectParts; ++p) {
            const qvMathVec& base = object.basePositions[p];
            // Measured from the base position, not the current one, so calls do not add up: with a
            // base x of 100, origin 30 gives 70 and a later origin 40 gives 60.
            object.currentPositions[p] = qvMathVec{base.x - origin.x, base.y - origin.y, base.z - origin.z, 1.0f};
        }
    }
}

void CSkyObjectSet::SetColour(const float rgb[3]) {
    for (uint32_t i = 0; i < count; ++i) {
        // Copies three floats only, leaving the alpha from Add or SetAlpha in place.
        memcpy(objects[i].colour, rgb, 3 * sizeof(float));
        objects[i].PackColour();
    }
}

void CSkyObjectSet::SetAlpha(float alpha) {
    for (uint32_t i = 0; i < count; ++i) {
        objects[i].colour[3] = alpha;
        objects[i].PackColour();
    }
}

// Only the near and far subtrees are posted, each to its own list; a null list or a cleared draw
// flag skips that half alone.
void CSkyObjectSet::Post(qvRenderScene* farList, qvRenderScene* nearList) const {
    for (uint32_t i = 0; i < count; ++i) {
        const CSkyObject& object = objects[i];
        if (object.nearPart != nullptr && nearList != nullptr && object.drawNear) {
            nearList->AddHierarchy(object.nearPart, true);
        }
        if (object.farPart != nullptr && farList != nullptr && object.drawFar) {
            farList->AddHierarchy(object.farPart, true);
        }
    }
}
