/*
 * Walks a run of tagged records inside the caller's buffer and, once the run has been checked,
 * leaves the handle pointing at two bodies in it. Nothing is copied, so the buffer must stay in
 * place as long as the handle is used. Key reads from the body that Load found and so depends on
 * Load's length check.
 */
#include "qvRender/qvRenderTexAnim.h"

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

bool qvRenderTexAnim::Load(uint8_t* buffer, uint32_t size) {
    if (!buffer) {
        return false;
    }
    qvRender& library = qvRenderGetLibrary();
    animation = nullptr;
    data = nullptr;
    dataSize = 0;
    uint8_t* foundAnimation = nullptr;
    uint8_t* foundData = nullptr;
    uint32_t foundDataSize = 0;
    uint32_t animationSize = 0;
    // Each turn keeps at <= size, so size - at cannot wrap. A run that ends exactly at size
    // without an end tag is accepted too.
    for (uint32_t at = 0; at < size;) {
        // The end tag stops the walk before its size is read: a run may end with the tag alone.
        QV_GUARD_RET(library, size - at >= kRenderTexAnimTagSize, false,
                     "qvRenderTexAnim::Load: the record tag at %u runs past %u bytes", at, size);
        const uint32_t tag = qvSysReadLE32(buffer + at);
        if (tag == kRenderTagEnd) {
            break;
        }
        QV_GUARD_RET(library, size - at >= kRenderTexAnimRecordHeader, false,
                     "qvRenderTexAnim::Load: the record header at %u runs past %u bytes", at, size);
        const uint32_t body = qvSysReadLE32(buffer + at + 4);
        QV_GUARD_RET(library, body <= size - at - kRenderTexAnimRecordHeader, false,
                     "qvRenderTexAnim::Load: the record at %u of %u bytes runs past %u bytes", at, body, size);
        // A repeated tag replaces the earlier find, so the last record of each kind counts.
        if (tag == kRenderTagAnimation) {
            foundAnimation = buffer + at + kRenderTexAnimRecordHeader;
            animationSize = body;
        } else if (tag == kRenderTagAnimationData) {
            foundData = buffer + at + kRenderTexAnimRecordHeader;
            foundDataSize = body;
        } else {
            QV_LOG_ERR(library, "qvRenderTexAnim::Load: unknown record tag 0x%08X at %u", tag, at);
            return false;
        }
        // The body was checked against the bytes left, so this sum stays within size: a 16-byte
        // body at 0 puts the next record at 24.
        at += kRenderTexAnimRecordHeader + body;
    }
    QV_GUARD_RET(library, foundAnimation && foundData, false, "qvRenderTexAnim::Load: \"ANM!\" or \"DATA\" is missing");
    QV_GUARD_RET(library, animationSize >= kRenderTexAnimHeaderBody, false,
                 "qvRenderTexAnim::Load: the \"ANM!\" record of %u bytes is shorter than %u", animationSize,
                 kRenderTexAnimHeaderBody);
    const uint32_t version = qvSysReadLE32(foundAnimation);
    QV_GUARD_RET(library, version == kRenderTexAnimVersion, false,
                 "qvRenderTexAnim::Load: version bits 0x%08X, not 1.1", version);
    animation = foundAnimation;
    data = foundData;
    dataSize = foundDataSize;
    return true;
}

// Gives 0 while no animation is loaded.
hashcode qvRenderTexAnim::Key() const {
    return animation ? qvRenderSortedEntryKey(animation + 8) : 0;
}
