/*
 * Keeps render objects in linked lists and hands them to the drawing code through one stack per
 * type. Adding takes a node from a shared pool and puts it at the head, so the object added last
 * is met first; removing returns the node and leaves the object alone. PushRenderObjects puts a
 * list's stacked objects on the stacks, ApplyRenderObjects runs the top one, and PopRenderObjects
 * removes entries by key. The stacks, their mask and the published record are shared by the whole
 * program, so pops must mirror the pushes in reverse order.
 */
#include "qvRender/qvRenderObjectList.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kMaskBits = 32;

struct StackEntry {
    qvRenderSceneObject* object;
    uint32_t key;
};

struct ObjectStack {
    StackEntry entries[kRenderStackDepth];
    // Index of the newest entry, so -1 means empty and the number of entries is top + 1.
    int32_t top = -1;
};

ObjectStack g_stacks[kRenderObjectTypes];
// Has to change together with each `top`: a bit is set by a push and cleared when the last entry
// of that type goes.
uint32_t g_stackMask = 0;
qvRenderPublished g_published;

using Node = qvRenderObjectList::Node;

// The new node already points at the old head, but the caller must store it as the new one. When
// the pool is empty the list stays as it was.
Node* TakeNode(qvRenderNodePool& pool, qvRenderSceneObject* object, Node* next, const char* who) {
    Node* node = static_cast<Node*>(qvRenderTakeShared(pool));
    QV_GUARD_RET(qvRenderGetLibrary(), node != nullptr, nullptr, "%s: every render-object node (%u) is in use", who,
                 pool.Capacity());
    node->next = next;
    node->object = object;
    return node;
}

// Unlinks the first node of `object` from a list; false when absent.
bool UnlinkNode(Node** head, qvRenderSceneObject* object, qvRenderNodePool& pool) {
    // Walks the links rather than the nodes, so taking out the head needs no special case.
    for (Node** link = head; *link; link = &(*link)->next) {
        if ((*link)->object == object) {
            Node* node = *link;
            *link = node->next;
            qvRenderGiveShared(pool, node);
            return true;
        }
    }
    return false;
}

void GiveAll(Node** head, qvRenderNodePool& pool) {
    while (*head) {
        Node* node = *head;
        *head = node->next;
        qvRenderGiveShared(pool, node);
    }
}

}  // namespace

bool qvRenderObjectList::Add(qvRenderSceneObject* object) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, object != nullptr, false, "qvRenderObjectList::Add of a null object");
    const int32_t type = object->GetType();
    // Checked before the shift, as shifting a 32-bit value by 32 or more is undefined. The same
    // object may be added twice; each time takes a node.
    QV_GUARD_RET(library, type >= 0 && type < kMaskBits, false, "qvRenderObjectList::Add: type %d is out of range",
                 type);
    Node* node = TakeNode(qvRenderGetPools().objectNodes[0], object, head, "qvRenderObjectList::Add");
    if (!node) {
        return false;
    }
    head = node;
    mask |= 1u << type;
    return true;
}

bool qvRenderObjectList::Remove(qvRenderSceneObject* object) {
    if (!object || !UnlinkNode(&head, object, qvRenderGetPools().objectNodes[0])) {
        return false;
    }
    // The object is asked for its type after it was unlinked, so it must still be alive here.
    const int32_t type = object->GetType();
    bool remains = false;
    for (const Node* node = head; node && !remains; node = node->next) {
        remains = node->object->GetType() == type;
    }
    if (!remains && type >= 0 && type < kMaskBits) {
        mask &= ~(1u << type);
    }
    return true;
}

void qvRenderObjectList::RemoveAll() {
    GiveAll(&head, qvRenderGetPools().objectNodes[0]);
    mask = 0;
}

qvRenderSceneObject* qvRenderObjectList::FindFirstOfType(int32_t type) const {
    // The mask answers for an absent type without walking the list.
    if (type < 0 || type >= kMaskBits || !(mask & (1u << type))) {
        return nullptr;
    }
    for (const Node* node = head; node; node = node->next) {
        if (node->object->GetType() == type) {
            return node->object;
        }
    }
    return nullptr;
}

qvRenderSceneObject* qvRenderObjectList::Visit(bool until) const {
    for (const Node* node = head; node; node = node->next) {
        // Objects behind the first match are not visited. A null answer means that the whole list
        // was visited without a match.
        if (node->object->Visit() == until) {
            return node->object;
        }
    }
    return nullptr;
}

// A group that outlives the library's pools has nothing left to give back.
qvRenderGroup::~qvRenderGroup() {
    if (head && qvRenderGetPools().objectNodes[1].Owns(head)) {
        RemoveAll();
    }
}

bool qvRenderGroup::Add(qvRenderSceneObject* object) {
    QV_GUARD_RET(qvRenderGetLibrary(), object != nullptr, false, "qvRenderGroup::Add of a null object");
    Node* node = TakeNode(qvRenderGetPools().objectNodes[1], object, head, "qvRenderGroup::Add");
    if (!node) {
        return false;
    }
    head = node;
    return true;
}

bool qvRenderGroup::Remove(qvRenderSceneObject* object) {
    return object && UnlinkNode(&head, object, qvRenderGetPools().objectNodes[1]);
}

void qvRenderGroup::RemoveAll() { GiveAll(&head, qvRenderGetPools().objectNodes[1]); }

// The lights are published in list order; a group of more than four publishes its first four.
void qvRenderGroup::Apply(uint8_t*) {
    const Node* node = head;
    for (int32_t i = 0; i < kRenderCurrentLights; ++i) {
        // All four places are written, so lights of an earlier group do not linger: a group of two
        // sets places 0 and 1 and makes 2 and 3 null.
        g_published.lights[i] = node ? node->object : nullptr;
        node = node ? node->next : nullptr;
    }
}

void qvRenderConstantSet::Apply(uint8_t*) {
    // Publishes the pointer, not a copy, so the table must stay valid while the drawing code reads
    // it.
    g_published.constants = entries;
    g_published.constantCount = count;
}

qvRenderPublished& qvRenderGetPublished() { return g_published; }

void PushRenderObjects(uint32_t key, const qvRenderObjectList* list) {
    // Entries are pushed in list order, so among objects of one type the last in the list ends on
    // top.
    for (const Node* node = list ? list->head : nullptr; node; node = node->next) {
        qvRenderSceneObject* object = node->object;
        if (!(object->flags & kRenderObjectStacked)) {
            continue;
        }
        const int32_t type = object->GetType();
        if (type < 0 || type >= kRenderObjectTypes) {
            continue;
        }
        ObjectStack& stack = g_stacks[type];
        // With a depth of 3, a top of 2 gives 2 + 1 >= 3 and the object is refused; the loop goes
        // on with the remaining ones.
        if (stack.top + 1 >= kRenderStackDepth) {
            QV_LOG_ERR(qvRenderGetLibrary(), "PushRenderObjects: the stack of type %d holds kRenderStackDepth (%d) "
                       "entries already", type, kRenderStackDepth);
            continue;
        }
        stack.entries[++stack.top] = StackEntry{object, key};
        g_stackMask |= 1u << type;
    }
}

void PopRenderObjects(uint32_t key) {
    for (int32_t type = 0; type < kRenderObjectTypes; ++type) {
        ObjectStack& stack = g_stacks[type];
        // Only the top is compared, and at most one entry per type goes in a call. An instance's
        // entry above a scene's therefore hides it from a pop with the scene's key.
        if (stack.top >= 0 && stack.entries[stack.top].key == key) {
            --stack.top;
            if (stack.top < 0) {
                g_stackMask &= ~(1u << type);
            }
        }
    }
}

bool ApplyRenderObjects(int32_t type) {
    if (type < 0 || type >= kRenderObjectTypes || g_stacks[type].top < 0) {
        return false;
    }
    qvRenderSceneObject* object = g_stacks[type].entries[g_stacks[type].top].object;
    uint8_t flag = 0;
    if (object->flags & kRenderObjectRefresh) {
        object->Refresh(&flag);
    }
    // Cleared again so that Apply does not see what Refresh left in it.
    flag = 0;
    object->Apply(&flag);
    return true;
}

uint32_t qvRenderObjectStackMask() { return g_stackMask; }

void qvRenderResetObjectStacks() {
    for (ObjectStack& stack : g_stacks) {
        // Old entries stay in the array but cannot be reached once the top is -1.
        stack.top = -1;
    }
    g_stackMask = 0;
    g_published = qvRenderPublished{};
}
