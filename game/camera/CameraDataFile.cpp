/*
 * Checks the header of a camera file image in memory and writes such images. The check walks front
 * to back, testing that each part lies inside the image before reading it, and fills the caller's
 * layout only when everything holds. The writer lays down the same parts in the same order, so a
 * change to the offsets on one side has to be made on the other. Failures are logged and come back
 * as false or 0.
 */
#include "camera/CameraDataFile.h"

#include <algorithm>

#include "camera/CCameraCar.h"
#include "camera/CameraRecordIO.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

// The reader's window is just these four bytes and the image size isn't known here, so the caller
// has to prove that offset + 4 lies inside the image first.
int32_t CameraFileWord(const uint8_t* data, uint32_t offset) {
    CameraByteReader r{data, offset + 4, offset, false};
    return r.I32();
}

bool CameraFileCheck(const uint8_t* data, uint32_t size, CameraFileLayout* out) {
    QV_GUARD_RET(g_gameLibrary, data && out && size >= 8, false, "Cameras.bin: %u bytes, no header", size);
    const int32_t views = CameraFileWord(data, 0);
    const int32_t viewOffset = CameraFileWord(data, 4);
    QV_GUARD_RET(g_gameLibrary, views >= 0 && views <= kCameraFileViewMax, false, "Cameras.bin: view count %d", views);
    QV_GUARD_RET(g_gameLibrary, viewOffset == 8, false, "Cameras.bin: view list at %d, not 8", viewOffset);
    // Two header words, then one word per view: 2 views put the set count at 16 and the set table
    // at 24.
    const uint64_t setHeader = 8ull + 4ull * static_cast<uint64_t>(views);
    QV_GUARD_RET(g_gameLibrary, setHeader + 8 <= size, false, "Cameras.bin: %d views pass the end (%u bytes)", views,
                 size);
    const int32_t sets = CameraFileWord(data, static_cast<uint32_t>(setHeader));
    const int32_t setOffset = CameraFileWord(data, static_cast<uint32_t>(setHeader + 4));
    QV_GUARD_RET(g_gameLibrary, sets >= 1 && sets <= kCameraFileSetMax, false, "Cameras.bin: set count %d", sets);
    QV_GUARD_RET(g_gameLibrary, static_cast<uint64_t>(setOffset) == setHeader + 8, false,
                 "Cameras.bin: set table at %d, not %llu", setOffset,
                 static_cast<unsigned long long>(setHeader + 8));
    const uint64_t tableEnd = setHeader + 8 + 12ull * static_cast<uint64_t>(sets);
    QV_GUARD_RET(g_gameLibrary, tableEnd <= size, false, "Cameras.bin: %d sets pass the end (%u bytes)", sets, size);
    uint64_t records = 0;
    // Set 0 is skipped because it has no records here; the writer emits only its key and count.
    for (int32_t s = 1; s < sets; ++s) {
        const int32_t count = CameraFileWord(data, static_cast<uint32_t>(setHeader + 8 + 12ull * s + 4));
        QV_GUARD_RET(g_gameLibrary, count >= 0, false, "Cameras.bin: set %d has count %d", s, count);
        records += static_cast<uint64_t>(count);
    }
    // One word per record sits between the set table and the records: a table ending at 60 with 4
    // records puts them at 76.
    const uint64_t recordsOffset = tableEnd + 4 * records;
    // Every record is at least the smallest stored size.
    QV_GUARD_RET(g_gameLibrary, recordsOffset + records * CCameraCar::RecordSize(kCameraCarOldestVersion) <= size,
                 false, "Cameras.bin: %llu records pass the end (%u bytes)", static_cast<unsigned long long>(records),
                 size);
    out->viewCount = views;
    out->viewListOffset = 8;
    out->setCount = sets;
    out->setTableOffset = static_cast<uint32_t>(setHeader + 8);
    out->recordsOffset = static_cast<uint32_t>(recordsOffset);
    // The narrowing is exact: the check above keeps 4 * records within a 32-bit size.
    out->recordCount = static_cast<int32_t>(records);
    return true;
}

uint32_t CameraFileWrite(const CameraFileDesc& desc, uint8_t* out, uint32_t capacity, bool swap) {
    capacity = std::min(capacity, kCameraFileBufferSize);
    CameraByteWriter w{out, capacity, 0, swap, false};
    w.I32(desc.viewCount);
    w.I32(8);
    for (int32_t i = 0; i < desc.viewCount; ++i) {
        w.I32(desc.views[i]);
    }
    w.I32(desc.setCount + 1);
    w.I32(16 + 4 * desc.viewCount);
    w.I32(desc.setZeroKey);
    w.I32(desc.builtInCount);
    w.I32(0);
    for (int32_t s = 0; s < desc.setCount; ++s) {
        w.I32(desc.sets[s].key);
        w.I32(desc.sets[s].count);
        w.I32(0);
    }
    for (int32_t s = 0; s < desc.setCount; ++s) {
        for (int32_t i = 0; i < desc.sets[s].count; ++i) {
            w.I32(0);
        }
    }
    for (int32_t s = 0; s < desc.setCount && !w.failed; ++s) {
        for (int32_t i = 0; i < desc.sets[s].count && !w.failed; ++i) {
            // Each camera gets only the room left, and a returned 0 stops both loops, so a partial
            // image is reported as 0.
            const uint32_t n = desc.sets[s].cameras[i]->Write(out + w.at, capacity - w.at, swap, desc.recordVersion);
            if (n == 0) {
                w.failed = true;
            }
            w.at += n;
        }
    }
    QV_GUARD_RET(g_gameLibrary, !w.failed, 0u, "Cameras: the file passes its %u-byte buffer", capacity);
    return w.at;
}
