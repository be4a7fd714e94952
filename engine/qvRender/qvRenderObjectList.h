#pragma once
// Internal to qvRender: other targets include qvRender/qvRender.h instead.
// Render objects: things a scene or an instance carries that change how its draws are set up (light
// groups, per-object constant sets, objects of the world renderer). Each has a type 0..2; a typed list
// holds them with a mask of the types present. While a scene or an instance is drawn its objects sit
// on three render-object stacks, one per type, and the drawing code applies the top of a stack.

#include <cstdint>

constexpr int32_t kRenderObjectTypes = 3;          // light groups, constant sets, world-renderer objects
constexpr uint32_t kRenderObjectStacked = 0x100;   // flags: the object takes part in the stacks
constexpr uint32_t kRenderObjectRefresh = 0x200;   // flags: refreshed before it is applied
constexpr uint32_t kRenderObjectGroupFlags = 0x103;
constexpr int32_t kRenderStackDepth = 3;           // entries per stack: a scene's and an instance's, with one spare
constexpr int32_t kRenderCurrentLights = 4;        // light objects a group publishes
constexpr uint32_t kRenderStackKeyScene = 0;
constexpr uint32_t kRenderStackKeyInstance = 1;

class qvRenderSceneObject {
public:
    virtual ~qvRenderSceneObject() = default;
    virtual void Refresh(uint8_t* /*flag*/) {}
    virtual void Apply(uint8_t* /*flag*/) {}
    virtual int32_t GetType() const = 0;  // 0..31; 0..2 for the objects of the stacks
    virtual bool Visit() { return false; }

    uint32_t flags = 0;
};

// A singly linked list of render objects with a bit per type present. Nodes come from the library's
// first render-object node pool.
class qvRenderObjectList {
public:
    // False (logged) for a null object, a type outside 0..31 or an empty node pool.
    bool Add(qvRenderSceneObject* object);
    // Unlinks the first node holding the object; the type's bit stays while another object of that
    // type remains. False when absent.
    bool Remove(qvRenderSceneObject* object);
    void RemoveAll();
    // The first object of the type in list order, null when none.
    qvRenderSceneObject* FindFirstOfType(int32_t type) const;
    // Calls each object's Visit in list order; answers the first object whose answer equals `until`.
    qvRenderSceneObject* Visit(bool until) const;

    struct Node {
        Node* next;
        qvRenderSceneObject* object;
    };
    Node* head = nullptr;
    uint32_t mask = 0;
};

// A light group: its objects applied publish the first kRenderCurrentLights of them as the current
// lights. Nodes come from the library's second render-object node pool.
class qvRenderGroup : public qvRenderSceneObject {
public:
    qvRenderGroup() { flags = kRenderObjectGroupFlags; }
    ~qvRenderGroup() override;
    int32_t GetType() const override { return 0; }
    void Apply(uint8_t* flag) override;
    bool Add(qvRenderSceneObject* object);
    bool Remove(qvRenderSceneObject* object);
    void RemoveAll();

    qvRenderObjectList::Node* head = nullptr;
};

// A table of per-object shader constants; applied, it becomes the current constant table.
class qvRenderConstantSet : public qvRenderSceneObject {
public:
    qvRenderConstantSet() { flags = kRenderObjectGroupFlags; }
    int32_t GetType() const override { return 1; }
    void Apply(uint8_t* flag) override;

    uint32_t count = 0;
    const void* entries = nullptr;
};

// What the applied objects published, read by the drawing code.
struct qvRenderPublished {
    const qvRenderSceneObject* lights[kRenderCurrentLights] = {};
    const void* constants = nullptr;
    uint32_t constantCount = 0;
};
qvRenderPublished& qvRenderGetPublished();

// The stacks. A push refused by a full stack is logged and leaves that stack as it was.
void PushRenderObjects(uint32_t key, const qvRenderObjectList* list);
void PopRenderObjects(uint32_t key);
bool ApplyRenderObjects(int32_t type);
uint32_t qvRenderObjectStackMask();  // bit t while stack t is not empty
void qvRenderResetObjectStacks();
