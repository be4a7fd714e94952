// Clip instances and their display lists: placing, moving and removing entries, stepping a clip
// through its frames, seeking a goto target and looping at the End record.

#include <algorithm>
#include <cstdio>

#include "qvFlash/qvFlashLocal.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int32_t kMaxRecordsPerStep = 1 << 16;  // a timeline that never reaches a frame end stops here
constexpr int kDumpPathSize = 512;

const qvFlashRenderState kIdentity;

// Needs a list whose owner is set; qvFlashClearList checks that before it calls this, since a clip
// that was never attached may have no owner.
qvFlashPlayer& PlayerOf(const qvFlashDisplayList& list) { return *list.owner->player; }

qvFlashClip* AsClip(qvFlashInstance* instance) {
    return instance && instance->type == kInstanceClip ? static_cast<qvFlashClip*>(instance) : nullptr;
}

qvFlashDisplayEntry* FindDepth(qvFlashDisplayList& list, uint32_t depth) {
    // The list is kept in ascending depth order, so the search can stop at the first deeper entry.
    // With depths 1, 4 and 9, a search for 5 ends at 9.
    for (qvFlashDisplayEntry* e = list.first; e; e = e->next) {
        if (e->depth == depth) {
            return e;
        }
        if (e->depth > depth) {
            break;
        }
    }
    return nullptr;
}

// Takes an entry from the shared pool and links it in at its sorted position. Returns null when
// the pool is empty. The caller must already know that the depth is free, because an equal depth
// would get a second entry in front of the first.
qvFlashDisplayEntry* TakeEntry(qvFlashDisplayList& list, uint32_t depth) {
    qvFlashEntryPool& pool = *list.pool;
    qvFlashDisplayEntry* e = pool.free;
    if (!e) {
        return nullptr;
    }
    // The free list is linked through next, so the new head has to be read before the entry is
    // reset below.
    pool.free = e->next;
    --pool.freeCount;
    ++pool.used;
    if (pool.used > pool.peak) {
        pool.peak = pool.used;
    }
    *e = qvFlashDisplayEntry();
    e->depth = depth;
    qvFlashDisplayEntry* at = list.first;
    qvFlashDisplayEntry* before = nullptr;
    // Stops at the first entry that is not shallower. Inserting 5 into 1, 4, 9 leaves before at 4
    // and at at 9; a null before means that the new entry becomes the head.
    while (at && at->depth < depth) {
        before = at;
        at = at->next;
    }
    e->prev = before;
    e->next = at;
    (before ? before->next : list.first) = e;
    if (at) {
        at->prev = e;
    }
    return e;
}

// Unlinks an entry and gives it back to the pool. It only drops the instance pointer, so the
// caller must first have released the instance or moved it to the kept list. The field
// registration goes first, while the entry still holds its data.
void ReleaseEntry(qvFlashDisplayList& list, qvFlashDisplayEntry* e) {
    if (list.owner && list.owner->player) {
        qvFlashUnregisterField(*list.owner->player, e);
    }
    (e->prev ? e->prev->next : list.first) = e->next;
    if (e->next) {
        e->next->prev = e->prev;
    }
    e->prev = nullptr;
    e->instance = nullptr;
    // From here next belongs to the free list; the neighbours were joined above while it still
    // pointed into the display list.
    e->next = list.pool->free;
    list.pool->free = e;
    ++list.pool->freeCount;
    --list.pool->used;
}

// Takes the kept instance placed at a depth off the kept list.
qvFlashInstance* TakeKept(qvFlashDisplayList& list, uint32_t depth) {
    // Walks the links themselves rather than the nodes, so taking the head needs no special case.
    // If two kept instances share a depth, the one kept last is found first, because Keep adds at
    // the front.
    for (qvFlashInstance** link = &list.kept; *link; link = &(*link)->link) {
        if ((*link)->placedDepth == depth) {
            qvFlashInstance* found = *link;
            *link = found->link;
            found->link = nullptr;
            --list.keptCount;
            return found;
        }
    }
    return nullptr;
}

// Parks an instance without releasing it: it stays attached and marked in use, but has no entry. A
// later place at the same placedDepth picks it up, and until then the kept list is what holds it.
void Keep(qvFlashDisplayList& list, qvFlashInstance* instance) {
    instance->entry = nullptr;
    instance->link = list.kept;
    list.kept = instance;
    ++list.keptCount;
}

qvFlashInstance* TakeButton(qvFlashPlayer& p) {
    qvFlashInstance* b = p.freeButtons;
    if (!b) {
        return nullptr;
    }
    p.freeButtons = b->link;
    --p.freeButtonCount;
    b->link = nullptr;
    // The button's position in the player's array is also its index in the in-use table, so the
    // free list may hold only buttons from that array.
    p.buttonInUse[static_cast<qvFlashButtonState*>(b) - p.buttons] = 1;
    return b;
}

void AttachButton(qvFlashButtonState& b, qvFlashClip& parent, qvFlashDisplayEntry* entry) {
    b.parent = &parent;
    b.entry = entry;
    b.creationFrame = parent.currentFrame;
    b.definition = entry->definition;
    b.state = 0;
    b.attached = true;
}

// A child clip has its own local state, which scripts can change, so its world is built from that
// and copied to the entry. Other entries are composed from the state in the entry. The world of c
// must be up to date first.
void UpdateEntryWorld(qvFlashClip& c, qvFlashDisplayEntry& e) {
    if (qvFlashClip* child = AsClip(e.instance)) {
        qvFlashUpdateWorld(*child);
        e.world = child->world;
    } else {
        qvFlashComposeState(e.world, c.world, e.local);
    }
}

void StepChildren(qvFlashClip& c, bool advance) {
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        if (qvFlashClip* child = AsClip(e->instance)) {
            qvFlashStep(*child, advance);
        }
    }
}

// Moves on past the record at the cursor (the ShowFrame being ended).
void NextFrame(qvFlashClip& c) {
    ++c.currentFrame;
    // A negative cursor means that there is no record to run; it stays negative here, and
    // qvFlashStep then does nothing in its loop.
    c.cursor = c.cursor >= 0 ? c.player->records[c.cursor].next : -1;
}

// A pending goto found at the end of a frame: back to frame 1 to replay, or on to the next frame.
void MoveTowardGoto(qvFlashClip& c) {
    // Frames can only be replayed forward, so a target behind the current frame starts over. Going
    // from 8 to 3 rewinds to 1 and leaves the goto pending; going from 3 to 4 moves on once and is
    // done.
    if (c.gotoTarget < c.currentFrame) {
        qvFlashRewindClip(c);
    } else {
        NextFrame(c);
    }
    c.gotoPending = c.gotoTarget != c.currentFrame;
}

// Scripted properties win over the timeline when a clip is moved by a place.
void KeepScripted(qvFlashClip& clip, uint32_t flags, const qvFlashRenderState& saved) {
    // Alpha is the fourth multiplier; the other colour terms still follow the timeline.
    if (flags & kClipScriptAlpha) {
        clip.local.mult[3] = saved.mult[3];
    }
    if (flags & kClipScriptX) {
        clip.local.m[kMatTransX] = saved.m[kMatTransX];
    }
    if (flags & kClipScriptY) {
        clip.local.m[kMatTransY] = saved.m[kMatTransY];
    }
    // Scale and rotation share matrix cells, so a scripted rotation holds both pairs while a
    // scripted x scale holds only this one. If only x is scripted, a place at 100, 50 keeps the
    // old x and takes 50 for y.
    if (flags & (kClipScriptXScale | kClipScriptRotation)) {
        clip.local.m[kMatScaleX] = saved.m[kMatScaleX];
        clip.local.m[kMatSkew0] = saved.m[kMatSkew0];
    }
    if (flags & (kClipScriptYScale | kClipScriptRotation)) {
        clip.local.m[kMatScaleY] = saved.m[kMatScaleY];
        clip.local.m[kMatSkew1] = saved.m[kMatSkew1];
    }
}

// Logs the path of each nested clip, parents before children. One buffer serves the whole
// recursion: each level appends its name at length and cuts it off again before the next sibling.
void DumpList(qvFlashClip& c, char (&path)[kDumpPathSize], size_t length, int depth) {
    if (depth > kFlashMaxClipNesting) {
        return;
    }
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        qvFlashClip* child = AsClip(e->instance);
        if (!child) {
            continue;
        }
        const int n = snprintf(path + length, sizeof path - length, "/%s", e->name[0] ? e->name : "UNNAMED CLIP");
        // snprintf returns the length it wanted to write, which can exceed the buffer, so the new
        // length is capped at 511. From an empty path, a clip named menu gives n = 5 and the
        // children append at 5.
        const size_t grown = n < 0 ? length : std::min(sizeof path - 1, length + static_cast<size_t>(n));
        qvDebugLog(qvFlashGetLibrary(), "%s\n", path);
        DumpList(*child, path, grown, depth + 1);
        path[length] = '\0';
    }
}

}  // namespace

int32_t qvFlashFrameCount(const qvFlashPlayer& p, int32_t definition) {
    return qvFlashLoad16(qvFlashRecordData(p, definition) + kOffSpriteFrames);
}

// The first record of a frame; frames outside the table start at the definition's End.
int32_t qvFlashFrameRecord(const qvFlashPlayer& p, int32_t definition, int32_t frame) {
    const uint8_t* def = qvFlashRecordData(p, definition);
    if (frame >= 1 && frame <= qvFlashFrameCount(p, definition)) {
        // The table holds offsets relative to the definition record. The index is the frame number
        // itself, so frame 1 is read 4 bytes past the table constant and not at it.
        const uint32_t offset = p.records[definition].offset + qvFlashLoad32(def + kFlashSpriteFrameTable + 4 * frame);
        return qvFlashRecordAt(p, offset);
    }
    return p.records[definition].spriteEnd;
}

// Recomputes the world states of the clip and of everything below it. Work runs from the top down
// because each child composes with its parent's world, so the parent of c must already be current.
void qvFlashUpdateWorld(qvFlashClip& c) {
    if (c.parent) {
        qvFlashComposeState(c.world, c.parent->world, c.local);
    } else {
        c.world = c.local;
    }
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        UpdateEntryWorld(c, *e);
    }
}

qvFlashClip* qvFlashTakeClip(qvFlashPlayer& p) {
    qvFlashInstance* c = p.freeClips;
    if (!c) {
        return nullptr;
    }
    p.freeClips = c->link;
    --p.freeClipCount;
    c->link = nullptr;
    // The in-use table is indexed by the clip's position in the player's array. The clip comes
    // back unattached, with whatever its last use left in it; qvFlashClipAttach sets it up.
    p.clipInUse[static_cast<qvFlashClip*>(c) - p.clips] = 1;
    return static_cast<qvFlashClip*>(c);
}

// Returns a clip or button to its free list, with a clip's whole subtree. Null and already
// released instances are ignored, so an instance cannot enter the free list twice. The entry that
// pointed to it is not touched: callers clear or replace that pointer themselves.
void qvFlashReleaseInstance(qvFlashPlayer& p, qvFlashInstance* instance) {
    if (!instance || !instance->attached) {
        return;
    }
    // Cleared before the subtree is released, so a second release of the same instance returns at
    // once.
    instance->attached = false;
    instance->entry = nullptr;
    if (qvFlashClip* clip = AsClip(instance)) {
        // Has to run while the clip is still off the free list, since it releases the clip's
        // children and lists.
        qvFlashClipRelease(*clip);
        clip->link = p.freeClips;
        p.freeClips = clip;
        ++p.freeClipCount;
        p.clipInUse[clip - p.clips] = 0;
        return;
    }
    qvFlashButtonState* button = static_cast<qvFlashButtonState*>(instance);
    button->link = p.freeButtons;
    p.freeButtons = button;
    ++p.freeButtonCount;
    p.buttonInUse[button - p.buttons] = 0;
}

// Carries out a place record: finds or takes the entry, settles which instance it holds, then
// applies the state. Returns true when a new entry was made, and false when an existing one was
// changed or the place was dropped.
bool qvFlashPlace(qvFlashDisplayList& list, int32_t record) {
    qvFlashPlayer& p = PlayerOf(list);
    qvFlashClip& c = *list.owner;
    qvFlashPlaceFields f;
    qvFlashReadPlace(p.image, p.records[record].offset, p.records[record].size, f);
    // Depths run from 0 to depthLimit - 1; with a limit of 8, depth 7 is the last one accepted.
    if (f.depth >= list.depthLimit) {
        return true;
    }
    qvFlashDisplayEntry* e = FindDepth(list, f.depth);
    const bool created = e == nullptr;
    int32_t definition = -1;
    if (f.flags & kPlaceCharacter) {
        definition = f.characterId < p.dictionaryLength ? p.dictionary[f.characterId] : -1;
        if (definition < 0) {
            return false;  // nothing registered under that id: the place is dropped
        }
    } else if (created) {
        return false;  // a move of a depth that holds nothing
    }
    // The entry is taken only after the character has been found, so a dropped place uses nothing
    // from the pool.
    if (created && !(e = TakeEntry(list, f.depth))) {
        return false;
    }
    // After a rewind the entry is new and empty, and the instance that was parked for this depth
    // moves back in with its state, so it is not created again.
    if (qvFlashInstance* kept = TakeKept(list, f.depth)) {
        qvFlashReleaseInstance(p, e->instance);
        e->instance = kept;
        kept->entry = e;
    }
    qvFlashClip* fresh = nullptr;
    if (f.flags & kPlaceCharacter) {
        e->characterId = f.characterId;
        // A new character starts without a name; the record's own name, if it has one, is copied
        // at the end.
        e->name[0] = '\0';
        e->definition = definition;
        // An instance from an earlier frame gives way to the new character. One created in this
        // frame or a later one stays, which is the replay case: a clip created in frame 5 and kept
        // for a goto to 7 meets its place again in frame 5, and 5 < 5 is false.
        if (e->instance && e->instance->creationFrame < c.currentFrame) {
            qvFlashReleaseInstance(p, e->instance);
            e->instance = nullptr;
        }
        const int kind = qvFlashRecordKind(p, definition);
        if (kind == kKindEditText) {
            qvFlashBindEditTextVariable(p, definition, c);
            qvFlashRegisterField(p, e, c);
        } else {
            // The depth may have held a text field before, so its registration is dropped.
            qvFlashUnregisterField(p, e);
        }
        // The nesting of the new clip would be c.nesting + 1. At the limit, or with no free clip
        // left, the entry stays in the list without an instance.
        if (!e->instance && kind == kKindDefineSprite && c.nesting + 1 < kFlashMaxClipNesting) {
            if ((fresh = qvFlashTakeClip(p))) {
                qvFlashClipAttach(*fresh, &c, e, *list.pool);
                fresh->placedDepth = f.depth;
                e->instance = fresh;
            }
        } else if (!e->instance && kind == kKindDefineButton) {
            if (qvFlashInstance* b = TakeButton(p)) {
                AttachButton(*static_cast<qvFlashButtonState*>(b), c, e);
                b->placedDepth = f.depth;
                e->instance = b;
            }
        }
    }
    qvFlashClip* clip = AsClip(e->instance);
    const bool reused = clip && clip != fresh;
    const uint32_t savedFlags = reused ? clip->flags : 0;
    // Copied before the reset below, which would otherwise wipe out the scripted values that
    // KeepScripted has to put back.
    const qvFlashRenderState savedLocal = reused ? clip->local : kIdentity;
    // A place without the move flag starts again from identity and forgets earlier flags. A move
    // keeps both, so a matrix, clip depth or ratio set by an earlier record remains in force
    // unless this record carries its own.
    if (!(f.flags & kPlaceMove)) {
        e->placeFlags = 0;
        e->local = kIdentity;
        if (clip) {
            clip->local = kIdentity;
        }
    }
    e->placeFlags |= f.flags;
    if (f.flags & kPlaceClipDepth) {
        e->clipDepth = f.clipDepth;
    }
    if (f.flags & kPlaceColour) {
        memcpy(e->local.mult, f.mult, sizeof f.mult);
        memcpy(e->local.add, f.add, sizeof f.add);
        e->local.flags |= kStateColour;
        if (clip) {
            memcpy(clip->local.mult, f.mult, sizeof f.mult);
            memcpy(clip->local.add, f.add, sizeof f.add);
            clip->local.flags |= kStateColour;
        }
    }
    if (f.flags & kPlaceMatrix) {
        memcpy(e->local.m, f.m, sizeof f.m);
        e->local.flags |= kStateMatrix;
        if (clip) {
            memcpy(clip->local.m, f.m, sizeof f.m);
            clip->local.flags |= kStateMatrix;
        }
    }
    if (reused) {
        KeepScripted(*clip, savedFlags, savedLocal);
    }
    // Must follow all changes to the local states, since the world is derived from them.
    UpdateEntryWorld(c, *e);
    if (f.flags & kPlaceRatio) {
        e->ratio = f.ratio;
    }
    if (f.flags & kPlaceName) {
        qvFlashCopyName(e->name, f.name);
    }
    return created;
}

// Removal by the timeline. Unlike qvFlashRemoveEntry, it may park the instance rather than release
// it, so that a replay can use it again.
void qvFlashRemoveDepth(qvFlashDisplayList& list, uint32_t depth) {
    qvFlashPlayer& p = PlayerOf(list);
    qvFlashClip& c = *list.owner;
    qvFlashDisplayEntry* e = FindDepth(list, depth);
    if (!e) {
        return;
    }
    // An instance may still be parked at this depth while the entry holds another. It is released
    // once the timeline has passed its creation frame; otherwise it goes back to wait for its
    // place.
    if (qvFlashInstance* kept = TakeKept(list, depth)) {
        if (kept->creationFrame < c.currentFrame) {
            qvFlashReleaseInstance(p, kept);
        } else {
            Keep(list, kept);
        }
    }
    if (qvFlashInstance* instance = e->instance) {
        e->instance = nullptr;
        // Replaying towards frame 7, a clip created in frame 5 may have been picked up by a place
        // in frame 3. A remove in frame 4 parks it again because 5 < 4 is false; a remove in frame
        // 6 releases it.
        if (instance->creationFrame < c.currentFrame) {
            qvFlashReleaseInstance(p, instance);
        } else {
            Keep(list, instance);
        }
    }
    ReleaseEntry(list, e);
}

// Releases the instance at once whatever its creation frame, so nothing is left for a replay.
void qvFlashRemoveEntry(qvFlashDisplayList& list, uint32_t depth) {
    qvFlashDisplayEntry* e = FindDepth(list, depth);
    if (!e) {
        return;
    }
    qvFlashReleaseInstance(PlayerOf(list), e->instance);
    ReleaseEntry(list, e);
}

// Instances created up to the goto target are kept to be re-placed when the frames are replayed.
void qvFlashRewind(qvFlashDisplayList& list) {
    qvFlashPlayer& p = PlayerOf(list);
    // The target must be set before the rewind, as it alone decides what survives. With target 7,
    // an instance from frame 5 is kept and one from frame 8 is released.
    const int32_t target = list.owner->gotoTarget;
    qvFlashInstance* kept = list.kept;
    // The old list is detached first because Keep pushes onto list.kept; walking and refilling the
    // same list would visit instances again. Keep also counts, so the count restarts at zero.
    list.kept = nullptr;
    list.keptCount = 0;
    while (kept) {
        qvFlashInstance* next = kept->link;
        kept->link = nullptr;
        if (kept->creationFrame > target) {
            qvFlashReleaseInstance(p, kept);
        } else {
            Keep(list, kept);
        }
        kept = next;
    }
    while (qvFlashDisplayEntry* e = list.first) {
        if (qvFlashInstance* instance = e->instance) {
            e->instance = nullptr;
            if (instance->creationFrame > target) {
                qvFlashReleaseInstance(p, instance);
            } else {
                Keep(list, instance);
            }
        }
        ReleaseEntry(list, e);
    }
}

void qvFlashClearList(qvFlashDisplayList& list) {
    // A clip that was never attached has no owner or pool, and there is nothing to give back.
    if (!list.owner || !list.pool) {
        return;
    }
    qvFlashPlayer& p = PlayerOf(list);
    while (qvFlashDisplayEntry* e = list.first) {
        qvFlashInstance* instance = e->instance;
        // The pointer is cleared before the release, so the entry never points to an instance on
        // the free list.
        e->instance = nullptr;
        qvFlashReleaseInstance(p, instance);
        ReleaseEntry(list, e);
    }
    while (list.kept) {
        qvFlashInstance* kept = list.kept;
        list.kept = kept->link;
        kept->link = nullptr;
        qvFlashReleaseInstance(p, kept);
    }
    list.keptCount = 0;
}

// Binds a clip to its parent and entry, then resets it. The player must already be set. Parent and
// definition have to be filled in before the reset, which reads the frame table and composes with
// the parent's world.
void qvFlashClipAttach(qvFlashClip& clip, qvFlashClip* parent, qvFlashDisplayEntry* entry, qvFlashEntryPool& pool) {
    clip.parent = parent;
    clip.entry = entry;
    clip.creationFrame = parent ? parent->currentFrame : 1;
    clip.nesting = parent ? parent->nesting + 1 : 0;
    clip.definition = entry->definition;
    clip.actions.queueCount = 0;
    clip.attached = true;
    qvFlashClipReset(clip, pool);
    clip.endRecord = clip.player->records[clip.definition].spriteEnd;
}

void qvFlashClipReset(qvFlashClip& clip, qvFlashEntryPool& pool) {
    qvFlashPlayer& p = *clip.player;
    // The old list is overwritten and not released, so its entries and instances must have been
    // given back beforehand.
    clip.list = qvFlashDisplayList();
    clip.list.pool = &pool;
    clip.list.depthLimit = qvFlashLoad16(qvFlashRecordData(p, clip.definition) + kOffSpriteDepthLimit);
    clip.list.owner = &clip;
    clip.cursor = qvFlashFrameRecord(p, clip.definition, 1);
    clip.currentFrame = 1;
    clip.gotoTarget = 1;
    clip.gotoPending = false;
    clip.flags = kClipVisible | kClipHighQuality | kClipFocusRect;
    // A clip with a single frame has nowhere to advance to, so it starts stopped.
    clip.playState = qvFlashFrameCount(p, clip.definition) == 1 ? kStopped : kPlaying;
    clip.local = kIdentity;
    clip.world = kIdentity;
    clip.placedCount = 0;
    clip.bounds[0] = 0.0f;
    // A maximum below the minimum marks the bounds as empty.
    clip.bounds[1] = -1.0f;
    clip.bounds[2] = 0.0f;
    clip.bounds[3] = -1.0f;
    qvFlashUpdateWorld(clip);
    // Each reset takes a new number. Variables are stored under it, so a reused clip does not see
    // those of its previous life.
    clip.instanceId = p.instanceCounter++;
}

void qvFlashClipRelease(qvFlashClip& clip) {
    if (clip.flags & kClipHasVariables) {
        // The scope is found by instanceId, so this has to come before the clip is reset for
        // another use.
        qvFlashVarDeleteScope(clip.player->variables, clip.instanceId);
    }
    qvFlashClearList(clip.list);
    clip.actions.queueCount = 0;
}

// Back to frame 1 with an empty display list. The frame's records have not run yet; the caller has
// to step the clip to place anything.
void qvFlashRewindClip(qvFlashClip& c) {
    qvFlashRewind(c.list);
    c.placedCount = 0;
    c.currentFrame = 1;
    c.cursor = qvFlashFrameRecord(*c.player, c.definition, 1);
}

// Only notes the target; qvFlashStep and qvFlashEndFrame do the moving. Frames past the end are
// clamped: frame 12 of a 10-frame clip means 10. Zero and negative frames are ignored, and a goto
// to the current frame cancels a pending one.
void qvFlashClipGoto(qvFlashClip& c, int32_t frame) {
    if (frame <= 0) {
        return;
    }
    const int32_t count = qvFlashFrameCount(*c.player, c.definition);
    if (frame > count) {
        frame = count;
    }
    // Tested again because the clamp gives 0 for a definition with no frames.
    if (frame <= 0) {
        return;
    }
    c.gotoTarget = frame;
    c.gotoPending = frame != c.currentFrame;
}

// Runs the clip's records up to its frame end. With advance false, only clips with a pending goto
// run; the others just pass the call down to their children, and hidden ones do not even do that.
// The player's target is this clip during the step and is restored on return.
void qvFlashStep(qvFlashClip& c, bool advance) {
    qvFlashPlayer& p = *c.player;
    qvFlashClip* saved = p.target;
    p.target = &c;
    if (c.gotoTarget == c.currentFrame) {
        c.gotoPending = false;
    }
    if (c.gotoPending && c.gotoTarget < c.currentFrame) {
        qvFlashRewindClip(c);
        // The rewind already stands on frame 1, so no seeking is left.
        if (c.gotoTarget == 1) {
            c.gotoPending = false;
        }
    }
    if (!advance && !c.gotoPending) {
        if (c.flags & kClipVisible) {
            StepChildren(c, false);
        }
        p.target = saved;
        return;
    }
    // A timeline runs to its frame end; one that loops without any (no ShowFrame before its End, or a
    // goto it can never reach) stops at its second End or after the record budget.
    int32_t ends = 0;
    for (int32_t budget = kMaxRecordsPerStep; c.cursor >= 0; --budget) {
        // Tested before a record runs, so exactly 65536 records can run in one step. The warning
        // is logged once per player, not on each step.
        if (budget == 0) {
            if (!p.stepBudgetLogged) {
                p.stepBudgetLogged = true;
                QV_LOG_WARN(qvFlashGetLibrary(), "qvFlashStep: movie \"%s\" ran %d records without a frame end",
                            p.name, kMaxRecordsPerStep);
            }
            break;
        }
        const int32_t record = c.cursor;
        const bool isEnd = p.records[record].cls->GetKind() == kKindEnd;
        // The first End is executed so that the timeline can loop. The second is not, which ends
        // the step for a timeline that came round without a frame end.
        if (isEnd && ++ends > 1) {
            break;
        }
        // Set again for each record, in case an earlier one left another target.
        p.target = &c;
        if (!p.records[record].cls->Execute(p, record)) {
            break;
        }
    }
    p.target = saved;
}

// Ends the frame at the cursor: children step, then the queued actions run, then the clip moves
// on. A frame that is passed while seeking does neither. Returns true while seeking and after a
// goto made by this frame's actions, otherwise false.
bool qvFlashEndFrame(qvFlashClip& c) {
    if (c.gotoPending) {
        // Going from 3 to 5, the end of frame 3 moves to 4 and stays pending; the end of 4 moves
        // to 5 and clears it, so frame 5 ends as a normal frame with its actions.
        NextFrame(c);
        if (c.currentFrame == c.gotoTarget) {
            c.gotoPending = false;
        }
        return true;
    }
    if (c.placedCount > 0) {
        StepChildren(c, true);
    }
    // Stepping the children can set a goto on this clip; it is followed before the clip's own
    // actions run.
    if (c.gotoPending) {
        MoveTowardGoto(c);
        return false;
    }
    qvFlashRunActions(c);
    if (c.gotoPending) {
        MoveTowardGoto(c);
        return true;
    }
    if (c.placedCount > 0) {
        // The actions may have sent children to other frames. This pass lets those gotos take
        // effect now without advancing the other children a second time.
        StepChildren(c, false);
    }
    // A stopped clip leaves the cursor where it is and stays on this frame.
    if (c.playState == kPlaying) {
        NextFrame(c);
    }
    return false;
}

// Returns the 1-based frame that holds the label, ignoring case, or 0 when there is none. Frames
// are counted by the ShowFrame records passed: a label after two of them is in frame 3.
int32_t qvFlashFindLabel(qvFlashClip& c, const char* label) {
    const qvFlashPlayer& p = *c.player;
    if (!label) {
        return 0;
    }
    int32_t frame = 1;
    int32_t record = qvFlashFrameRecord(p, c.definition, 1);
    const int32_t end = p.records[c.definition].spriteEnd;
    while (record >= 0 && record != end) {
        const int kind = p.records[record].cls->GetKind();
        if (kind == kKindShowFrame) {
            ++frame;
        } else if (kind == kKindFrameLabel &&
                   qvFlashEqualNoCase(reinterpret_cast<const char*>(qvFlashRecordData(p, record) + 8), label)) {
            return frame;
        } else if (kind == kKindDefineSprite) {
            // Jumps over the nested definition, whose labels and ShowFrame records belong to its
            // own timeline and would spoil the count.
            record = p.records[record].spriteEnd;
        } else if (kind == kKindEnd) {
            return 0;
        }
        record = record >= 0 ? p.records[record].next : -1;
    }
    return 0;
}

// The segment is given with its length and need not end in a zero, so it can point into a longer
// path. Case is ignored for ASCII letters; with equal names, the child at the lowest depth wins.
qvFlashClip* qvFlashFindChild(qvFlashClip& c, const char* segment, size_t length) {
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        qvFlashClip* child = AsClip(e->instance);
        if (!child || strlen(e->name) != length) {
            continue;
        }
        size_t i = 0;
        while (i < length && qvFlashLowerAscii(e->name[i]) == qvFlashLowerAscii(segment[i])) {
            ++i;
        }
        if (i == length) {
            return child;
        }
    }
    return nullptr;
}

// The shapes placed in the clip itself, in depth order; nested clips are not searched.
int32_t qvFlashFirstBitmap(qvFlashClip& c, uint32_t& characterId) {
    if (!c.player) {
        return -1;
    }
    for (qvFlashDisplayEntry* e = c.list.first; e; e = e->next) {
        // Anything that is not a clip is asked for a bitmap through its definition; characterId is
        // handed on for the lookup to fill in.
        if (AsClip(e->instance)) {
            continue;
        }
        const int32_t bitmap = qvFlashShapeFirstBitmap(*c.player, e->definition, characterId);
        if (bitmap >= 0) {
            return bitmap;
        }
    }
    return -1;
}

void qvFlashDumpClips(qvFlashClip& c) {
    char path[kDumpPathSize] = {};
    qvDebugLog(qvFlashGetLibrary(), "/\n");
    // The root is logged as a single slash above, so the recursion starts with an empty path and
    // each name brings its own slash.
    DumpList(c, path, 0, 0);
}
