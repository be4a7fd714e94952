// The handle: attach, the soundness check of a whole image, the install and uninstall walks.

#include "qvRender/qvRenderResource.h"

#include "qvRender/qvRender.h"
#include "qvSys/qvSysLog.h"

namespace {

uint32_t ChunkSize(const uint8_t* chunk) { return qvSysReadLE32(chunk + kRenderChunkSize); }
uint32_t ChunkTag(const uint8_t* chunk) { return qvSysReadLE32(chunk + kRenderChunkTag); }
uint32_t ChunkChild(const uint8_t* chunk) { return qvSysReadLE32(chunk + kRenderChunkChild); }

}  // namespace

uint8_t* qvRenderDeadLink() { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(kRenderDeadMarker)); }

bool qvRenderResource::InstallChunk(uint8_t*) { return true; }

void qvRenderResource::UninstallChunk(uint8_t*) {}

bool qvRenderResource::Attach(uint8_t* buffer, uint32_t bufferSize) {
    if (!buffer) {
        return false;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(buffer);
    const uint32_t skip = static_cast<uint32_t>((kRenderImageAlignment - address % kRenderImageAlignment) %
                                                kRenderImageAlignment);
    QV_GUARD_RET(qvRenderGetLibrary(), bufferSize >= skip && bufferSize - skip >= kRenderRootHeaderSize, false,
                 "qvRenderResource::Attach: a buffer of %u bytes holds no image header", bufferSize);
    root = buffer + skip;
    firstChunk = root + kRenderRootHeaderSize;
    capacity = bufferSize - skip;
    const uint32_t stated = qvSysReadLE32(root + kRenderRootSize);
    imageSize = stated < capacity ? stated : capacity;
    chunksEnd = imageSize;
    relocations = 0;
    validated = false;
    installedOnce = false;
    return true;
}

void qvRenderResource::Detach() {
    root = nullptr;
    firstChunk = nullptr;
    capacity = 0;
    imageSize = 0;
    chunksEnd = 0;
    relocations = 0;
    validated = false;
    installedOnce = false;
}

uint32_t qvRenderResource::Kind() const { return root ? qvSysReadLE32(root + kRenderRootKind) : 0; }
uint16_t qvRenderResource::Major() const { return root ? qvSysReadLE16(root + kRenderRootMajor) : 0; }
uint16_t qvRenderResource::Minor() const { return root ? qvSysReadLE16(root + kRenderRootMinor) : 0; }

bool qvRenderResource::Installed() const {
    return root && (qvSysReadLE32(root + kRenderRootFlags) & kRenderRootInstalled) != 0;
}

uint8_t* qvRenderResource::Resolve(uint32_t offset, uint32_t bytes) const {
    if (!root || offset == 0 || offset > imageSize || bytes > imageSize - offset) {
        return nullptr;
    }
    return root + offset;
}

// Chunks lie between the root header and the end of the top-level chunks: an offset into the root
// header or the padding after the last chunk names no chunk.
uint8_t* qvRenderResource::ResolveChunk(uint32_t offset) const {
    uint8_t* chunk = offset >= kRenderRootHeaderSize ? Resolve(offset, kRenderChunkHeaderSize) : nullptr;
    if (!chunk) {
        return nullptr;
    }
    const uint32_t size = ChunkSize(chunk);
    return size >= kRenderChunkHeaderSize && size <= chunksEnd && offset <= chunksEnd - size ? chunk : nullptr;
}

uint32_t qvRenderResource::OffsetOf(const uint8_t* pointer) const {
    if (!root || pointer < root || pointer >= root + imageSize) {
        return 0;
    }
    return static_cast<uint32_t>(pointer - root);
}

// Every entry of a relocation list must name a 4-byte field inside the image whose offset lies inside
// the image too. Zero entries are skipped.
bool qvRenderResource::ValidateRelocations(uint32_t chunk, uint32_t size) {
    const uint32_t count = ((size - kRenderChunkHeaderSize) / 4) % kRenderRelocationListSpan;
    const uint8_t* entries = root + chunk + kRenderChunkHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t field = qvSysReadLE32(entries + 4 * i);
        if (field == 0) {
            continue;
        }
        if (field > imageSize - 4) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderResource: relocation %u of the list at %u names offset %u, "
                       "outside the image of %u bytes", i, chunk, field, imageSize);
            return false;
        }
        const uint32_t target = qvSysReadLE32(root + field);
        if (target >= imageSize) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderResource: the field at %u holds offset %u, outside the image "
                       "of %u bytes", field, target, imageSize);
            return false;
        }
        ++relocations;
    }
    return true;
}

bool qvRenderResource::ValidateRegion(uint32_t start, uint32_t end, int32_t depth) {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, depth < kRenderMaxChunkDepth, false,
                 "qvRenderResource: chunks nest deeper than kRenderMaxChunkDepth (%d) at %u", kRenderMaxChunkDepth,
                 start);
    for (uint32_t at = start; at < end;) {
        // A built image's size is rounded up to 16 bytes: the rest after its last chunk is padding.
        if (depth == 0 && end - at < kRenderChunkHeaderSize) {
            chunksEnd = at;
            break;
        }
        QV_GUARD_RET(library, end - at >= kRenderChunkHeaderSize, false,
                     "qvRenderResource: the chunk header at %u runs past %u", at, end);
        const uint32_t size = ChunkSize(root + at);
        QV_GUARD_RET(library, size >= kRenderChunkHeaderSize, false,
                     "qvRenderResource: the chunk at %u has a size of %u, below its header", at, size);
        // An image whose stated size ends inside a chunk is taken up to there: that chunk and what
        // follows lie partly outside the image and are left out.
        if (depth == 0 && size > end - at) {
            QV_LOG_WARN(library, "qvRenderResource: the image ends at %u inside the chunk at %u of %u bytes; the "
                        "chunks from there on are left out", end, at, size);
            chunksEnd = at;
            break;
        }
        QV_GUARD_RET(library, size <= end - at, false,
                     "qvRenderResource: the chunk at %u of %u bytes runs past %u", at, size, end);
        const uint32_t child = ChunkChild(root + at);
        if (child < size) {
            QV_GUARD_RET(library, child >= kRenderChunkHeaderSize, false,
                         "qvRenderResource: the first child of the chunk at %u starts inside its header (%u)", at,
                         child);
            if (!ValidateRegion(at + child, at + size, depth + 1)) {
                return false;
            }
        }
        if (depth == 0 && ChunkTag(root + at) == kRenderTagRelocations && !ValidateRelocations(at, size)) {
            return false;
        }
        at += size;
    }
    return true;
}

bool qvRenderResource::Validate() {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, root != nullptr, false, "qvRenderResource::Validate: no image attached");
    if (validated) {
        return true;
    }
    const uint32_t stated = qvSysReadLE32(root + kRenderRootSize);
    QV_GUARD_RET(library, stated >= kRenderRootHeaderSize && stated <= capacity, false,
                 "qvRenderResource: the image says %u bytes, its buffer holds %u", stated, capacity);
    relocations = 0;
    chunksEnd = imageSize;
    validated = ValidateRegion(kRenderRootHeaderSize, imageSize, 0);
    return validated;
}

// The size of the chunk at `at` while it still fits its region up to `end` and holds its header, else
// 0. Every walk advances by this, so a size that changed since the image was checked (a record's
// release that wrote into a chunk it holds, say) ends that walk instead of looping or running out.
uint32_t qvRenderResource::SizeWithin(uint32_t at, uint32_t end) const {
    if (at >= end || end - at < kRenderChunkHeaderSize) {
        return 0;
    }
    const uint32_t size = ChunkSize(root + at);
    if (size < kRenderChunkHeaderSize || size > end - at) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderResource: the chunk at %u now says %u bytes, outside %u..%u; the "
                   "walk of its level ends there", at, size, at, end);
        return 0;
    }
    return size;
}

// Where the children of the chunk at `at` of `size` bytes begin, or 0 when it has none.
uint32_t qvRenderResource::FirstChildOf(uint32_t at, uint32_t size) const {
    const uint32_t child = ChunkChild(root + at);
    return child >= kRenderChunkHeaderSize && child < size ? at + child : 0;
}

bool qvRenderResource::InstallChildren(uint32_t at, uint32_t size, int32_t depth) {
    const uint32_t first = FirstChildOf(at, size);
    if (!first || depth >= kRenderMaxChunkDepth) {
        return true;
    }
    bool result = true;
    for (uint32_t c = first, s = 0; result && (s = SizeWithin(c, at + size)) != 0; c += s) {
        result = InstallChunk(root + c);
        if (result) {
            InstallChildren(c, s, depth + 1);
        }
    }
    return result;
}

bool qvRenderResource::Install() {
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, root != nullptr, false, "qvRenderResource::Install: no image attached");
    QV_GUARD_RET(library, !installedOnce, false,
                 "qvRenderResource::Install: the image was installed already; load it again first");
    if (!Validate()) {
        return false;
    }
    installedOnce = true;
    bool result = true;
    for (uint32_t at = kRenderRootHeaderSize, size = 0; result && (size = SizeWithin(at, chunksEnd)) != 0; at += size) {
        result = InstallChunk(root + at);
        InstallChildren(at, size, 1);
    }
    if (result) {
        qvSysWriteLE32(root + kRenderRootFlags, qvSysReadLE32(root + kRenderRootFlags) | kRenderRootInstalled);
    }
    return result;
}

// Parent before children; the sizes are read before the chunk is uninstalled, and read again (bounded
// by the region) for its children.
void qvRenderResource::UninstallTree(uint32_t at, uint32_t end, int32_t depth) {
    UninstallChunk(root + at);
    const uint32_t size = SizeWithin(at, end);
    const uint32_t first = size ? FirstChildOf(at, size) : 0;
    if (!first || depth >= kRenderMaxChunkDepth) {
        return;
    }
    for (uint32_t c = first, s = 0; (s = SizeWithin(c, at + size)) != 0; c += s) {
        UninstallTree(c, at + size, depth + 1);
    }
}

void qvRenderResource::Unload() {
    if (!root) {
        return;
    }
    if (Validate()) {
        for (uint32_t at = kRenderRootHeaderSize, size = 0; (size = SizeWithin(at, chunksEnd)) != 0; at += size) {
            UninstallTree(at, chunksEnd, 1);
        }
        qvSysWriteLE32(root + kRenderRootFlags, qvSysReadLE32(root + kRenderRootFlags) & ~kRenderRootInstalled);
    }
    Detach();
}

void qvRenderResource::VisitTree(uint32_t at, uint32_t size, int32_t depth, ChunkVisitor visitor,
                                 void* context) const {
    visitor(root + at, depth, context);
    const uint32_t first = FirstChildOf(at, size);
    if (!first || depth + 1 >= kRenderMaxChunkDepth) {
        return;
    }
    for (uint32_t c = first, s = 0; (s = SizeWithin(c, at + size)) != 0; c += s) {
        VisitTree(c, s, depth + 1, visitor, context);
    }
}

bool qvRenderResource::ForEachChunk(ChunkVisitor visitor, void* context) {
    if (!visitor || !Validate()) {
        return false;
    }
    for (uint32_t at = kRenderRootHeaderSize, size = 0; (size = SizeWithin(at, chunksEnd)) != 0; at += size) {
        VisitTree(at, size, 0, visitor, context);
    }
    return true;
}
