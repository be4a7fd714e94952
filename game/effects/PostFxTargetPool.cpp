/*
 * Shares render targets between post effects by counting references. A fixed set of holders moves
 * between a free stack and a linked list of live ones: Acquire returns a matching live holder or
 * makes a new target, and Release destroys it when the count reaches zero. Each successful Acquire
 * needs one Release. ReleaseAll ignores the counts, so holders still kept by callers are empty
 * after it.
 */
#include "effects/PostFxTargetPool.h"

#include "frame/GGameLibrary.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderTarget.h"
#include "qvSys/qvSysLog.h"

namespace {

// A clear still queued for a target that goes would write through a freed record.
void DropQueuedClears(const qvRenderTarget* target) {
    // Closes the gaps in place and keeps the order: dropping A from the queue A, B, A leaves B and
    // a count of 1.
    qvRenderSceneList& list = qvRenderGetSceneList();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < list.clearCount; ++i) {
        if (list.clears[i].target != target) {
            list.clears[kept++] = list.clears[i];
        }
    }
    list.clearCount = kept;
}

}  // namespace

CPostFxTargetPool::CPostFxTargetPool() {
    for (int32_t i = 0; i < kPostFxTargetHolders; ++i) {
        // Filled backwards, so the first holder popped is holders[0].
        freeStack[i] = &holders[kPostFxTargetHolders - 1 - i];
    }
    freeCount = kPostFxTargetHolders;
}

bool CPostFxTargetPool::Matches(const CPostFxTarget& holder, const CPostFxTargetDesc& desc, hashcode hash,
                                bool anyName) const {
    const qvRenderTarget* target = holder.target;
    // Creation flags, usage and variant take no part in the match.
    return holder.shareable && target && static_cast<int32_t>(target->width) == desc.width &&
           static_cast<int32_t>(target->height) == desc.height && target->format == desc.format &&
           holder.surfaceOption == desc.surfaceOption && (anyName || holder.nameHash == hash);
}

CPostFxTarget* CPostFxTargetPool::Acquire(const CPostFxTargetDesc& desc, bool anyName) {
    const hashcode hash = qvRenderHashName(desc.name ? desc.name : "");
    for (CPostFxTarget* holder = head; holder; holder = holder->next) {
        if (Matches(*holder, desc, hash, anyName)) {
            ++holder->refCount;
            return holder;
        }
    }
    if (freeCount == 0) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: no holder for the target \"%s\" (kPostFxTargetHolders=%d in use)",
                   desc.name ? desc.name : "", kPostFxTargetHolders);
        return nullptr;
    }
    CPostFxTarget* holder = freeStack[--freeCount];
    holder->refCount = 0;
    holder->shareable = true;
    holder->prev = holder->next = nullptr;
    // Sizes are tested while still signed, since -1 would turn into a huge unsigned width.
    if (desc.width <= 0 || desc.height <= 0 ||
        !qvRenderHelper::CreateRenderTarget(*holder, static_cast<uint32_t>(desc.width), static_cast<uint32_t>(desc.height),
                                            desc.format, desc.surfaceOption, static_cast<uint32_t>(desc.creationFlags),
                                            desc.name, 1, static_cast<uint32_t>(desc.usage), (desc.variant & 1) != 0)) {
        QV_LOG_ERR(g_gameLibrary, "GSPostFX: the target \"%s\" (%d x %d, format %d) could not be made",
                   desc.name ? desc.name : "", desc.width, desc.height, desc.format);
        // The holder is not in the live list yet, so putting it back on the stack is enough.
        freeStack[freeCount++] = holder;
        return nullptr;
    }
    const uint8_t grey[4] = {kPostFxTargetClearGrey, kPostFxTargetClearGrey, kPostFxTargetClearGrey, 255};
    qvRenderGetSceneList().QueueClear(holder->target, grey, nullptr);
    holder->refCount = 1;
    holder->shareable = desc.shareable;
    holder->nameHash = hash;
    holder->surfaceOption = desc.surfaceOption;
    // Appends at the end; in an empty list the holder becomes the head as well.
    holder->prev = tail;
    (tail ? tail->next : head) = holder;
    tail = holder;
    return holder;
}

void CPostFxTargetPool::Destroy(CPostFxTarget* holder) {
    // Must come first, while the holder still has the target pointer to compare with.
    DropQueuedClears(holder->target);
    qvRenderHelper::DestroyRenderTarget(*holder);
    (holder->prev ? holder->prev->next : head) = holder->next;
    (holder->next ? holder->next->prev : tail) = holder->prev;
    holder->prev = holder->next = nullptr;
    holder->refCount = 0;
    holder->shareable = true;
    holder->nameHash = 0;
    freeStack[freeCount++] = holder;
}

void CPostFxTargetPool::Release(CPostFxTarget* holder) {
    // A holder already given back has count 0 and is skipped, or it would land on the free stack
    // twice.
    if (!holder || holder->refCount <= 0) {
        return;
    }
    if (--holder->refCount == 0) {
        Destroy(holder);
    }
}

void CPostFxTargetPool::ReleaseAll() {
    while (head) {
        Destroy(head);
    }
}
