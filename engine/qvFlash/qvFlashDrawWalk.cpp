// The draw side of the display tree: bounds of every visible clip, clip bounds for the properties,
// the mask stack and the draw walk with its culling and draw hooks, and the player's draw entry.

#include <cmath>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kRenderModeNone = 2;
constexpr float kTwipsPerPixel = 20.0f;
constexpr uint8_t kNoHookMark = 0xB5;  // clips whose name starts with this byte never call hooks
constexpr const char* kRootHookName = "root";
const qvFlashRenderState kIdentityState;

qvFlashClip* AsClip(qvFlashInstance* instance) {
    return instance && instance->type == kInstanceClip ? static_cast<qvFlashClip*>(instance) : nullptr;
}

// Bounds are stored as min x, max x, min y, max y. Only the x range is tested, so an empty box
// must be written as SetEmpty does it. A single point counts as valid.
bool Valid(const float (&b)[4]) { return b[0] <= b[1]; }

void SetEmpty(float (&b)[4]) {
    b[0] = 0.0f;
    b[1] = -1.0f;
    b[2] = 0.0f;
    b[3] = -1.0f;
}

void SetPoint(float (&b)[4], float x, float y) {
    b[0] = b[1] = x;
    b[2] = b[3] = y;
}

// An empty box takes the other one whole; a plain union with 0, -1 would drag the result towards
// the origin. The second box is not tested, so callers must pass a valid one.
void Merge(float (&into)[4], const float (&b)[4]) {
    if (!Valid(into)) {
        memcpy(into, b, sizeof into);
        return;
    }
    into[0] = b[0] < into[0] ? b[0] : into[0];
    into[1] = b[1] > into[1] ? b[1] : into[1];
    into[2] = b[2] < into[2] ? b[2] : into[2];
    into[3] = b[3] > into[3] ? b[3] : into[3];
}

const float* MatrixOf(const qvFlashRenderState& s) { return (s.flags & kStateMatrix) ? s.m : kIdentityState.m; }

// A ratio stored by an earlier place counts only while its flag is set; a place without the move
// flag clears that flag.
uint32_t EntryRatio(const qvFlashDisplayEntry& e) { return (e.placeFlags & kPlaceRatio) ? e.ratio : 0; }

// The stage in whole pixels, in twips.
float StageExtent(float twips) {
    const float pixels = twips / kTwipsPerPixel;
    // Written as a negated test so that NaN also ends up as 0.
    if (!(pixels > 0.0f)) {
        return 0.0f;
    }
    // 11015 twips are 550.75 pixels, cut to 550, which gives 11000 twips.
    return pixels < 1e9f ? std::trunc(pixels) * kTwipsPerPixel : pixels * kTwipsPerPixel;
}

// Fills in the bounds of each visible clip from the leaves up, in stage twips. It reads the world
// states, so those must be up to date. Hidden clips and clips nested too deep add nothing to their
// parent.
void TreeBounds(qvFlashClip& c, int level) {
    qvFlashPlayer& p = *c.player;
    SetEmpty(c.bounds);
    bool first = false;
    float own[4];
    SetEmpty(own);
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        if (qvFlashClip* child = AsClip(e->instance)) {
            if (!(child->flags & kClipVisible) || level + 1 >= kFlashMaxClipNesting) {
                continue;
            }
            TreeBounds(*child, level + 1);
            if (Valid(child->bounds)) {
                Merge(own, child->bounds);
                // Despite its name, this turns true once the box holds something.
                first = true;
            }
        } else if (e->instance == nullptr || e->instance->type != kInstanceButton) {
            // Buttons are left out here, while entries without an instance are measured through
            // their definition. The world matrix already contains all parents, so the results can
            // be merged directly.
            qvFlashDefinitionBounds(p, e->definition, MatrixOf(e->world), EntryRatio(*e), own, first);
        }
    }
    if (!Valid(own)) {
        // A clip with nothing to measure becomes a point at its own position, so culling can still
        // judge it.
        SetPoint(own, c.world.m[kMatTransX], c.world.m[kMatTransY]);
    }
    memcpy(c.bounds, own, sizeof own);
}

// The display list measured under a state; descends into child clips with their local states.
void Measure(qvFlashClip& c, const qvFlashRenderState& state, float (&b)[4], bool& first, int level) {
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        qvFlashRenderState s;
        if (qvFlashClip* child = AsClip(e->instance)) {
            if (level + 1 < kFlashMaxClipNesting) {
                // Composes the local states on the way down instead of reading the worlds, so the
                // result can be in any space the caller starts from. Visibility is not tested, and
                // buttons are measured too, unlike in TreeBounds.
                qvFlashComposeState(s, state, child->local);
                Measure(*child, s, b, first, level + 1);
            }
            continue;
        }
        qvFlashComposeState(s, state, e->local);
        qvFlashDefinitionBounds(*c.player, e->definition, s.m, EntryRatio(*e), b, first);
    }
}

bool Culled(const qvFlashPlayer& p, const qvFlashClip& c) {
    if (!Valid(c.bounds)) {
        return false;
    }
    const float w = StageExtent(p.info.stageWidth), h = StageExtent(p.info.stageHeight);
    // The comparisons are strict, so a clip that just touches an edge is drawn. On a stage 11000
    // twips wide, a left edge at 11000 is kept and one at 11001 is culled.
    return c.bounds[1] < 0.0f || c.bounds[3] < 0.0f || c.bounds[0] > w || c.bounds[2] > h;
}

// Calls the host's draw hook for a clip name, but not while a batch is open. The walk gives up the
// library lock around this call, so the hook runs without it.
void CallHooks(qvFlashPlayer& p, const char* name) {
    if (p.settings.renderMode == kRenderModeNone || p.context.openBatchLevel != 0) {
        return;
    }
    if (const qvFlashDrawHookCallback hooks = qvFlashGetHost().drawHooks) {
        hooks(p.handle, name);
    }
    // Done whether or not a hook is installed, so drawing goes on from a reset colour matrix.
    if (p.context.batch) {
        p.context.batch->ResetColourMatrix();
    }
}

// The entry closes masks whose depth range it lies beyond (one a entry).
void PopMask(qvFlashPlayer& p, const qvFlashDisplayEntry& e) {
    // A mask with clipDepth 5 still covers depth 5 and is closed by an entry at depth 6. The count
    // falls back to the end of the mask below, which drops the closed mask's triangles from the
    // buffer.
    if (p.maskDepth > 0 && p.maskStack[p.maskDepth - 1].clipDepth < e.depth) {
        --p.maskDepth;
        p.maskCount = p.maskDepth > 0 ? p.maskStack[p.maskDepth - 1].count : 0;
    }
}

void DrawEntry(qvFlashPlayer& p, qvFlashDisplayEntry& e, qvFlashClip& clip) {
    const bool masks = (e.placeFlags & kPlaceClipDepth) && e.clipDepth != 0;
    // Where this entry's triangles will start if it is a mask. It is read before drawing, as
    // drawing a mask adds to maskCount.
    const int32_t before = p.maskCount;
    const int32_t kind = qvFlashRecordKind(p, e.definition);
    if (kind < 0) {
        return;
    }
    if (kind == kKindMorphShape) {
        qvFlashDrawMorphShape(p, e.definition, e.world, masks, EntryRatio(e), &clip);
    } else if (kind == kKindEditText && &e == p.focusEntry && p.caretShown) {
        qvFlashDrawEditText(p, e.definition, e.world, true, &clip);
    } else {
        p.records[e.definition].cls->Draw(p, e.definition, e.world, masks, &clip);
    }
    if (!masks) {
        return;
    }
    if (p.maskDepth >= kFlashMaxMasks || p.maskCount >= p.maskCapacity) {
        // Drawn, but not kept: its triangles go again so that the open mask's marker stays last.
        p.maskCount = before;
        qvFlashLogOnce(p, kOnceMaskStack, "qvFlashDrawWalk: more than %d masks open in \"%s\"", kFlashMaxMasks, p.name);
        return;
    }
    // The start index is stored behind the triangles as a marker. Two triangles from 0 fill 12
    // floats, slot 12 holds 0 and the count becomes 13. One more triangle in a nested mask fills
    // 13 to 18, slot 19 holds 13 and the count becomes 20.
    p.maskData[p.maskCount++] = static_cast<float>(before);
    p.maskStack[p.maskDepth++] = {e.clipDepth, p.maskCount};
    // Tells qvFlashApplyMask that the mask data is new even if its address and triangle count
    // match the last one.
    ++p.maskSerial;
}

// Where to go on after a child: the clip that was being walked and the entry that led into the
// child.
struct WalkLevel {
    qvFlashClip* clip;
    qvFlashDisplayEntry* entry;
};

void LeaveClip(qvFlashPlayer& p) {
    // Level 1 is the root, which is not left through here.
    if (p.drawNesting <= 1) {
        return;
    }
    --p.drawNesting;
    const bool lock = p.settings.lockDraw != 0;
    if (lock) {
        qvFlashLock();
    }
    // A batch opened at level 3 stays open inside that level's children and ends when the walk is
    // back at 3 or above, after which hooks are called again.
    if (p.drawNesting <= p.context.openBatchLevel) {
        p.context.openBatchLevel = 0;
    }
    if (lock) {
        qvFlashUnlock();
    }
}

}  // namespace

void qvFlashTreeBounds(qvFlashClip& root) { TreeBounds(root, 0); }

// Bounds for the properties, in stage space or in the space of the clip's parent. The box from the
// last bounds pass is used for the stage if it is valid; otherwise the clip is measured afresh.
void qvFlashClipBounds(qvFlashClip& clip, bool stage, float (&b)[4]) {
    if (stage && Valid(clip.bounds)) {
        memcpy(b, clip.bounds, sizeof b);
        return;
    }
    qvFlashRenderState state = clip.local;
    if (stage) {
        // Goes outward from the clip, with each parent as the outer state, so the result includes
        // the whole chain up to the root.
        for (const qvFlashClip* c = clip.parent; c; c = c->parent) {
            qvFlashRenderState s;
            qvFlashComposeState(s, c->local, state);
            state = s;
        }
    }
    state.flags |= kStateMatrix;
    bool first = false;
    SetEmpty(b);
    Measure(clip, state, b, first, clip.nesting);
    // With nothing measured, the box is a point at the clip's position.
    if (!first) {
        SetPoint(b, state.m[kMatTransX], state.m[kMatTransY]);
    }
}

// Passes the innermost open mask to the mask pass before something is drawn, and does nothing if
// that mask is already in place.
void qvFlashApplyMask(qvFlashPlayer& p, qvFlashClip* clip) {
    if (!p.settings.loaded || !p.context.batch || p.settings.renderMode == kRenderModeNone) {
        return;
    }
    qvFlashRenderContext& ctx = p.context;
    if (p.maskDepth == 0) {
        // No mask is open but one was passed earlier: an empty pass takes it away.
        if (ctx.maskTriangleCount != 0 || ctx.maskTriangles != nullptr) {
            const float viewport[4] = {ctx.x, ctx.y, ctx.width, ctx.height};
            qvFlashDrawMaskPass(p.handle, nullptr, 0, p.scaleX, p.scaleY, viewport);
        }
        return;
    }
    // Reads the marker written by DrawEntry. With a count of 20 and 13 in slot 19, the triangles
    // start at 13 and (20 - 13 - 1) / 6 gives one triangle of six floats.
    const int32_t start = static_cast<int32_t>(p.maskData[p.maskCount - 1]);
    const int32_t count = (p.maskCount - start - 1) / 6;
    const float* triangles = p.maskData + start;
    const uint32_t serial = p.maskSerial;
    if (count == ctx.maskTriangleCount && triangles == ctx.maskTriangles && serial == p.maskSerialPassed) {
        return;
    }
    // Another mask may start where the last one did with as many triangles: it is passed again.
    if (serial != p.maskSerialPassed) {
        ctx.maskTriangles = nullptr;
    }
    p.maskSerialPassed = serial;
    // The whole viewport is the default; a given clip narrows the pass to its own screen
    // rectangle.
    qvFlashRect rect{ctx.x, ctx.y, ctx.width, ctx.height};
    if (clip) {
        qvFlashClipGetRectOf(*clip, kFlashPropScreenRect, rect);
    }
    const float r[4] = {rect.x, rect.y, rect.width, rect.height};
    qvFlashDrawMaskPass(p.handle, triangles, count, p.scaleX, p.scaleY, r);
}

// Walks the tree in depth order with its own stack instead of recursion. Draws all entries that
// are not clips and descends into visible, unculled children. Bounds must be fresh, and the caller
// holds the lock if locking is on.
void qvFlashDrawWalk(qvFlashClip& root) {
    qvFlashPlayer& p = *root.player;
    WalkLevel stack[kFlashMaxDrawNesting];
    int depth = 0;
    qvFlashClip* clip = &root;
    qvFlashDisplayEntry* e = root.list.first;
    const bool lock = p.settings.lockDraw != 0;
    for (;;) {
        if (!e) {
            if (depth == 0) {
                break;
            }
            --depth;
            clip = stack[depth].clip;
            // The next entry is read only now that the child is finished.
            e = stack[depth].entry->next;
            LeaveClip(p);
            continue;
        }
        PopMask(p, *e);
        qvFlashClip* child = AsClip(e->instance);
        if (!child) {
            DrawEntry(p, *e, *clip);
            e = e->next;
            continue;
        }
        // Skips the whole subtree, since a clip's bounds enclose those of its visible children.
        if (!(child->flags & kClipVisible) || Culled(p, *child)) {
            e = e->next;
            continue;
        }
        if (depth >= kFlashMaxDrawNesting) {
            qvFlashLogOnce(p, kOnceDrawNesting, "qvFlashDrawWalk: clips of \"%s\" nest deeper than %d; not drawn",
                           p.name, kFlashMaxDrawNesting);
            e = e->next;
            continue;
        }
        // The lock is given up for the hook, so the host can call back into the library or let
        // another thread in.
        if (lock) {
            qvFlashUnlock();
        }
        if (static_cast<uint8_t>(e->name[0]) != kNoHookMark) {
            CallHooks(p, e->name);
        }
        if (lock) {
            qvFlashLock();
        }
        // Raised after the hook, so the hook still sees the parent's level. LeaveClip lowers it
        // again when this child's list ends.
        ++p.drawNesting;
        stack[depth++] = {clip, e};
        clip = child;
        e = child->list.first;
    }
}

// Draws one frame: sets scale and viewport, refreshes the bounds, clears the mask state, calls the
// root hook and walks the tree. A null handle or a player without an image draws nothing.
void qvFlashDraw(qvFlashHandle handle) {
    qvFlashPlayer* p = handle ? *handle : nullptr;
    if (!p || !p->image) {
        return;
    }
    const bool lock = p->settings.lockDraw != 0;
    qvFlashCurrentScope current(p);
    qvFlashRenderContext& ctx = p->context;
    if (lock) {
        qvFlashLock();
    }
    const float stageW = StageExtent(p->info.stageWidth), stageH = StageExtent(p->info.stageHeight);
    // Pixels per twip: 1100 pixels over 11000 twips gives 0.1. An empty stage gives 0 rather than
    // a division by zero.
    p->scaleX = stageW > 0.0f ? ctx.width / stageW : 0.0f;
    p->scaleY = stageH > 0.0f ? ctx.height / stageH : 0.0f;
    p->originX = ctx.x;
    p->originY = ctx.y;
    p->viewport[0] = ctx.x;
    p->viewport[1] = ctx.y;
    p->viewport[2] = ctx.width;
    p->viewport[3] = ctx.height;
    // Has to come before the walk, which culls by these bounds.
    qvFlashTreeBounds(p->root);
    if (lock) {
        qvFlashUnlock();
    }
    // Each frame starts from a cleared depth buffer: no mask is in it yet.
    ctx.depth = 0.0f;
    // With no triangles noted as passed, qvFlashApplyMask sends no empty pass until a mask has
    // been used in this frame.
    ctx.maskTriangles = nullptr;
    ctx.maskTriangleCount = 0;
    ctx.maskRect[0] = ctx.x;
    ctx.maskRect[1] = ctx.y;
    ctx.maskRect[2] = ctx.width;
    ctx.maskRect[3] = ctx.height;
    p->maskCount = 0;
    p->maskDepth = 0;
    // Called with the lock released, like the hooks for nested clips, and before drawNesting is
    // raised to the root's level.
    CallHooks(*p, kRootHookName);
    p->drawNesting = 1;
    if (lock) {
        qvFlashLock();
    }
    qvFlashDrawWalk(p->root);
    if (p->settings.drawButtonBoxes) {
        qvFlashButtonWalk(p->root, 1);
    }
    p->drawNesting = 0;
    if (lock) {
        qvFlashUnlock();
    }
    // Ends a batch still open after the walk. A negative level is left alone, and since CallHooks
    // wants 0, it goes on holding back the hooks in later frames.
    if (ctx.openBatchLevel >= 0) {
        ctx.openBatchLevel = 0;
    }
    if (lock) {
        qvFlashLock();
    }
    // A mask is closed only by a deeper entry, so one that covers the last entries is still open
    // here.
    p->maskCount = 0;
    p->maskDepth = 0;
    if (lock) {
        qvFlashUnlock();
    }
}
