// Material records: link resolution, accessors, the link tables and the linking of textures and
// animations into slots.

#include "qvRender/qvRenderMaterial.h"

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderTexAnim.h"
#include "qvSys/qvSysLog.h"

namespace {

// Gives the start of slot i and checks nothing itself, so callers keep i within 0 to 7. Slot 7
// begins at 16 + 7 * 32 = 240 and ends at 272, exactly the size of a layer body.
uint8_t* SlotOf(const uint8_t* layer, int32_t i) {
    return const_cast<uint8_t*>(layer) + kLayerSlots + static_cast<uint32_t>(i) * kSlotSize;
}

// The count is a byte of the image and could state up to 255. Clamping it to eight keeps loops
// over the slots inside the layer body.
int32_t SlotCount(const uint8_t* layer) {
    const int32_t count = layer[kLayerSlotCount];
    return count < kLayerMaxSlots ? count : kLayerMaxSlots;
}

// Bytes of a body the chunk states, bounded by what its span holds after it.
uint32_t BodyBytes(const uint8_t* body, const qvRenderSpan& span) {
    // The size field counts the chunk's header too and sits in front of the body, so `body` must
    // directly follow its header. A stated size no larger than the header gives 0 instead of
    // wrapping round.
    const uint32_t stated = qvSysReadLE32(body - kRenderChunkHeaderSize + kRenderChunkSize);
    const uint32_t inChunk = stated > kRenderChunkHeaderSize ? stated - kRenderChunkHeaderSize : 0;
    // Without a span that holds the body there is nothing to bound against, and the chunk's own
    // statement stands.
    if (!span.base || !span.Holds(body, 0)) {
        return inChunk;
    }
    const uint32_t inSpan = span.size - static_cast<uint32_t>(body - span.base);
    return inChunk < inSpan ? inChunk : inSpan;
}

// The body of the chunk a field names, when `minimum` body bytes of it lie in its span.
uint8_t* ResolveBody(const qvRenderMaterialSpace& space, uint32_t field, uint32_t minimum, uint32_t* bytes) {
    // This proves that the header and the minimum lie in the span, which makes the size field
    // readable. The chunk may still state a smaller size, hence the second test on the returned
    // byte count.
    uint8_t* chunk = space.Resolve(field, kRenderChunkHeaderSize + minimum);
    if (!chunk) {
        return nullptr;
    }
    uint8_t* body = chunk + kRenderChunkHeaderSize;
    // The same flag bit that Resolve used picks the span, so the byte count is bounded by the
    // memory the chunk was found in.
    const qvRenderSpan& span = (field & kRenderLinkLocal) ? space.local : space.image;
    *bytes = BodyBytes(body, span);
    return *bytes >= minimum ? body : nullptr;
}

// Every "LAY." of a bank's "LAYA" container.
template <typename Visit>
void ForEachLayer(const qvRenderMaterialBank& bank, Visit visit) {
    const uint8_t* container = bank.layers;
    if (!container || !bank.Root()) {
        return;
    }
    const uint32_t size = qvSysReadLE32(container + kRenderChunkSize);
    const uint32_t child = qvSysReadLE32(container + kRenderChunkChild);
    // `at` is an offset from the container's start, and siblings follow each other without gaps.
    // Testing `at < size` first keeps `size - at` from wrapping.
    for (uint32_t at = child; at < size && size - at >= kRenderChunkHeaderSize;) {
        uint8_t* chunk = const_cast<uint8_t*>(container) + at;
        const uint32_t chunkSize = qvSysReadLE32(chunk + kRenderChunkSize);
        // A size below the header, 0 included, could keep the walk from advancing properly, and
        // one past the container would leave it. Either ends the walk, and layers already visited
        // stay visited.
        if (chunkSize < kRenderChunkHeaderSize || chunkSize > size - at) {
            return;
        }
        // Chunks with another tag, or too short for a full layer, are stepped over, so a visitor
        // can rely on all eight slots being present.
        if (qvSysReadLE32(chunk) == kRenderTagLayer && chunkSize >= kLayerChunkSize) {
            visit(chunk + kRenderChunkHeaderSize);
        }
        at += chunkSize;
    }
}

// Targets and generations are parallel arrays under one index. Static storage starts them at zero:
// every entry free, every generation 0.
void* g_textureTargets[kRenderTextureLinks];
uint16_t g_textureGenerations[kRenderTextureLinks];
void* g_animationTargets[kRenderAnimationLinks];
uint16_t g_animationGenerations[kRenderAnimationLinks];

}  // namespace

// ---- spans ----

uint8_t* qvRenderSpan::Resolve(uint32_t offset, uint32_t bytes) const {
    // Subtracting from the size, after the offset is known not to exceed it, avoids the overflow
    // that `offset + bytes` could have. Offset 0 gives the base here; a zero field is turned into
    // null by qvRenderMaterialSpace::Resolve.
    if (!base || offset > size || bytes > size - offset) {
        return nullptr;
    }
    return base + offset;
}

bool qvRenderSpan::Holds(const uint8_t* p, uint32_t bytes) const {
    return base && p >= base && static_cast<uint64_t>(p - base) + bytes <= size;
}

uint8_t* qvRenderMaterialSpace::Resolve(uint32_t field, uint32_t bytes) const {
    // Only a field that is zero as a whole means no link. With the local bit set, offset 0 is a
    // valid link to the first chunk of the clone memory.
    if (field == 0) {
        return nullptr;
    }
    if (field & kRenderLinkLocal) {
        return local.Resolve(field & kRenderLinkOffsetMask, bytes);
    }
    return image.Resolve(field, bytes);
}

uint32_t qvRenderMaterialSpace::Link(const uint8_t* chunk) const {
    // The chunk at the image's base cannot be named, since its offset 0 would read back as no
    // link. The local case needs no such exception because its flag makes the field nonzero, but
    // its offset must fit in 31 bits.
    if (image.Holds(chunk, kRenderChunkHeaderSize) && chunk != image.base) {
        return static_cast<uint32_t>(chunk - image.base);
    }
    if (local.Holds(chunk, kRenderChunkHeaderSize) && static_cast<uint64_t>(chunk - local.base) <= kRenderLinkOffsetMask) {
        return kRenderLinkLocal | static_cast<uint32_t>(chunk - local.base);
    }
    QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial: a link to %p lies outside the material's image and memory",
               static_cast<const void*>(chunk));
    return 0;
}

// ---- parameter blocks ----

uint32_t qvRenderObject::Kind() const { return body ? qvSysReadLE32(body + kBlockKind) : 0; }

hashcode qvRenderObject::Family() const { return body ? qvRenderSortedEntryKey(body + kBlockFamily) : 0; }

hashcode qvRenderMaterialFamily(const qvRenderModel& material) {
    return material.Valid() && material.BlockCount() > 0 ? material.GetObject(0).Family() : 0;
}

// Returns the field as stored, whatever the block's kind and with no upper bound. Loops that use
// it as a limit must also stop at kBlockMaxLayers.
int32_t qvRenderObject::GetMeshCount(const qvRenderObject& block) {
    return block.body ? static_cast<int32_t>(qvSysReadLE32(block.body + kBlockLayerCount)) : 0;
}

uint8_t* qvRenderObject::GetMesh(int32_t i) const {
    uint32_t bytes = 0;
    if (Kind() == kBlockKindLayers) {
        // The eight pointers fill bytes 96 to 127 of the block, so a larger stated count must not
        // carry the index beyond them.
        if (i < 0 || i >= GetMeshCount(*this) || i >= kBlockMaxLayers) {
            return nullptr;
        }
        return ResolveBody(space, qvSysReadLE32(body + kBlockLayers + 4 * static_cast<uint32_t>(i)), kLayerBodySize,
                           &bytes);
    }
    if (Kind() == kBlockKindParameters && i == 0) {
        return ResolveBody(space, qvSysReadLE32(body + kBlockLayer), kLayerBodySize, &bytes);
    }
    return nullptr;
}

int32_t qvRenderObject::SlotsInUse() const {
    // A kind 2 block has its single layer in a field of its own, so its layer count field is not
    // consulted.
    const int32_t layers = Kind() == kBlockKindParameters ? 1 : GetMeshCount(*this);
    int32_t slots = 0;
    for (int32_t i = 0; i < layers && i < kBlockMaxLayers; ++i) {
        if (const uint8_t* layer = GetMesh(i)) {
            slots += qvRenderLayerSlotsInUse(layer);
        }
    }
    return slots;
}

// The count is as the block states it and is not compared with the block's size. FindParameter and
// ParameterData make that comparison before they read entries.
uint32_t qvRenderObject::ParameterCount() const {
    return Kind() == kBlockKindParameters ? qvSysReadLE32(body + kBlockParameterCount) : 0;
}

uint8_t* qvRenderObject::FindParameter(uint32_t identifier, int32_t* index) const {
    const uint32_t count = ParameterCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = kBlockEntries + static_cast<uint64_t>(i) * kParameterEntrySize;
        // Entry 2 starts at 80 + 2 * 16 = 112 and needs a block of at least 128 bytes. The search
        // ends at the first entry that does not fit, however many the count promises.
        if (at + kParameterEntrySize > bytes) {
            return nullptr;
        }
        if (qvSysReadLE32(body + at) == identifier) {
            if (index) {
                *index = static_cast<int32_t>(i);
            }
            return body + at;
        }
    }
    return nullptr;
}

// Data lies behind the whole entry table in entry order, so its place is found by adding up the
// sizes of the entries before it. With three entries of 16, 4 and 64 bytes the data starts at 80 +
// 48 = 128, and index 2 is at 148 and needs a block of 212 bytes.
uint8_t* qvRenderObject::ParameterData(int32_t index) const {
    const uint32_t count = ParameterCount();
    if (index < 0 || static_cast<uint32_t>(index) >= count) {
        return nullptr;
    }
    uint64_t at = kBlockEntries + static_cast<uint64_t>(count) * kParameterEntrySize;
    // The whole entry table must lie in the block before the size words at offset 8 of its entries
    // are read below.
    if (at > bytes) {
        return nullptr;
    }
    for (int32_t i = 0; i < index; ++i) {
        at += qvSysReadLE32(body + kBlockEntries + static_cast<uint32_t>(i) * kParameterEntrySize + 8);
    }
    const uint32_t size = qvSysReadLE32(body + kBlockEntries + static_cast<uint32_t>(index) * kParameterEntrySize + 8);
    return at + size <= bytes ? body + at : nullptr;
}

uint8_t* qvRenderObject::ParameterByIdentifier(uint32_t identifier) const {
    int32_t index = -1;
    return FindParameter(identifier, &index) ? ParameterData(index) : nullptr;
}

// ---- materials ----

qvRenderModel qvRenderModel::FromBank(const qvRenderResource& bank, uint8_t* body) {
    qvRenderModel model;
    // Only the image span is set. The local span stays empty, so a field with the local bit
    // resolves to null in a bank's material.
    model.space.image = qvRenderSpan{bank.Root(), bank.ImageSize()};
    model.body = body && model.space.image.Holds(body, kMaterialSettingsSize) ? body : nullptr;
    return model;
}

qvRenderModel qvRenderModel::Find(const qvRenderMaterialBank& bank, hashcode key) {
    uint8_t* chunk = bank.FindEntry(bank.materials, key);
    return FromBank(bank, chunk ? chunk + kRenderChunkHeaderSize : nullptr);
}

uint16_t qvRenderModel::BlockCount() const { return body ? qvSysReadLE16(body + kMaterialBlockCount) : 0; }

qvRenderObject qvRenderModel::GetObject(int32_t i) const {
    qvRenderObject block;
    block.space = space;
    const uint64_t field = kMaterialBlocks + 4 * static_cast<uint64_t>(i);
    // A clone's body lies in its local memory and a bank's in the image, and the span that holds
    // it bounds the block table. Block 1 has its field at 212, so the body must reach 216 bytes.
    if (!body || i < 0 || i >= BlockCount() || field + 4 > BodyBytes(body, space.local.Holds(body, 0) ? space.local : space.image)) {
        return block;
    }
    block.body = ResolveBody(space, qvSysReadLE32(body + field), kBlockHeaderSize, &block.bytes);
    // The minimum of 80 bytes covers either kind's header, but a kind 1 block keeps its layer
    // pointers up to byte 128. A shorter one is returned as invalid.
    if (block.body && block.Kind() == kBlockKindLayers && block.bytes < kBlockKind1Size) {
        block.body = nullptr;
    }
    return block;
}

int32_t qvRenderModel::TotalLayers() const {
    int32_t layers = 0;
    for (int32_t i = 0; i < BlockCount(); ++i) {
        // Adds the stored counts, without the limit of eight that GetMesh applies.
        layers += qvRenderObject::GetMeshCount(GetObject(i));
    }
    return layers;
}

int32_t qvRenderModel::SlotsInUse() const {
    int32_t slots = 0;
    for (int32_t i = 0; i < BlockCount(); ++i) {
        slots += GetObject(i).SlotsInUse();
    }
    return slots;
}

uint8_t* qvRenderModel::GetMeshLayer(int32_t layer, int32_t slot) const {
    const qvRenderObject block = GetObject(0);
    const uint8_t* mesh = block.GetMesh(layer);
    // The slot is checked against the eight of the layout, not against the layer's own slot count.
    return mesh && slot >= 0 && slot < kLayerMaxSlots ? qvRenderLayerSlotTexture(mesh, slot) : nullptr;
}

// ---- layers and slots ----

int32_t qvRenderLayerSlotsInUse(const uint8_t* layer) {
    int32_t used = 0;
    for (int32_t i = 0; i < SlotCount(layer); ++i) {
        // A slot counts as used when it names a texture, whether or not that texture has been
        // linked yet.
        used += qvRenderSortedEntryKey(SlotOf(layer, i) + kSlotHash) != 0 ? 1 : 0;
    }
    return used;
}

uint8_t* qvRenderLayerSlotTexture(const uint8_t* layer, int32_t i) {
    if (!layer || i < 0 || i >= kLayerMaxSlots) {
        return nullptr;
    }
    // Going through the table means that a slot still holding the handle of a released texture
    // gives null, not a dangling address.
    return static_cast<uint8_t*>(qvRenderTextureLinks().Get(qvSysReadLE32(SlotOf(layer, i) + kSlotTexture)));
}

uint8_t* qvRenderLayerFindAnimation(const qvRenderMaterialSpace& space, const uint8_t* layer, int32_t slot,
                                    uint32_t identifier) {
    if (!layer || slot < 0 || slot >= kLayerMaxSlots) {
        return nullptr;
    }
    const uint32_t tableField = qvSysReadLE32(SlotOf(layer, slot) + kSlotAnimations);
    // Resolved in two steps: the header first, so that the count can be read, then the table with
    // all its entries. A count of 3 asks for 16 + 3 * 16 = 64 bytes.
    const uint8_t* table = space.Resolve(tableField, kAnimationTableHeader);
    if (!table) {
        return nullptr;
    }
    const uint32_t count = qvSysReadLE32(table);
    const uint64_t bytes = kAnimationTableHeader + static_cast<uint64_t>(count) * kAnimationEntrySize;
    // The size is computed in 64 bits and tested before the cast. A count of 0x10000000 would
    // otherwise shrink to 16 bytes and pass.
    if (bytes > UINT32_MAX || !space.Resolve(tableField, static_cast<uint32_t>(bytes))) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table + kAnimationTableHeader + i * kAnimationEntrySize;
        if (qvSysReadLE32(entry) == identifier) {
            return space.Resolve(qvSysReadLE32(entry + 4), kAnimationReferenceSize);
        }
    }
    return nullptr;
}

qvRenderTexAnim* qvRenderAnimationOf(const uint8_t* reference) {
    return reference ? static_cast<qvRenderTexAnim*>(
                           qvRenderAnimationLinks().Get(qvSysReadLE32(reference + kAnimationReferenceLink)))
                     : nullptr;
}

// ---- linking ----

namespace {

// The texture's handle, kept in its chunk while it is linked.
uint32_t TextureHandle(uint8_t* chunk) {
    // The handle stored in the chunk is offered back, so linking the same texture again reuses its
    // entry. A stored value that no longer leads to this chunk is ignored and a new entry is
    // taken; when the table is full, 0 is stored.
    const uint32_t handle = qvRenderTextureLinks().Acquire(chunk, qvSysReadLE32(chunk + kBitmapLink));
    qvSysWriteLE32(chunk + kBitmapLink, handle);
    return handle;
}

void LinkLayerTexture(uint8_t* layer, hashcode key, uint32_t handle) {
    for (int32_t i = 0; i < SlotCount(layer); ++i) {
        uint8_t* slot = SlotOf(layer, i);
        // Every slot with the key is set, since several may name the same texture, and a link made
        // earlier is replaced.
        if (qvRenderSortedEntryKey(slot + kSlotHash) == key) {
            qvSysWriteLE32(slot + kSlotTexture, handle);
        }
    }
}

}  // namespace

void qvRenderModel::LinkTexture(const qvRenderTexture& texture) const {
    if (texture.bitmap) {
        LinkTextureAs(texture, qvRenderBitmap::Key(texture.bitmap));
    }
}

void qvRenderModel::LinkTextureAs(const qvRenderTexture& texture, hashcode key) const {
    if (!texture.bitmap) {
        return;
    }
    const uint32_t handle = TextureHandle(texture.bitmap);
    const qvRenderObject block = GetObject(0);
    const int32_t layers = block.Kind() == kBlockKindParameters ? 1 : qvRenderObject::GetMeshCount(block);
    // With no handle the loop does not run, so the slots keep the links they had.
    for (int32_t i = 0; handle && i < layers && i < kBlockMaxLayers; ++i) {
        if (uint8_t* layer = block.GetMesh(i)) {
            LinkLayerTexture(layer, key, handle);
        }
    }
}

void qvRenderMaterialLinkTexture(const qvRenderMaterialBank& bank, const qvRenderTexture& texture) {
    if (!texture.bitmap) {
        return;
    }
    const hashcode key = qvRenderBitmap::Key(texture.bitmap);
    const uint32_t handle = TextureHandle(texture.bitmap);
    if (handle) {
        // The handle is taken once and shared by all matching slots. The walk covers the layers in
        // the bank's container, whichever material uses them.
        ForEachLayer(bank, [&](uint8_t* layer) { LinkLayerTexture(layer, key, handle); });
    }
}

bool qvRenderLayerBindTexture(uint8_t* layer, int32_t i, uint8_t* bitmap, uint8_t addressU, uint8_t addressV) {
    if (!layer || !bitmap || i < 0 || i >= kLayerMaxSlots) {
        return false;
    }
    // The handle is taken before the slot is written, so a failure leaves the layer as it was.
    const uint32_t handle = TextureHandle(bitmap);
    if (!handle) {
        return false;
    }
    uint8_t* slot = SlotOf(layer, i);
    // The slot's hash is left alone, so a later link by that hash replaces this binding.
    qvSysWriteLE32(slot + kSlotTexture, handle);
    slot[kSlotSampling + 2] = addressU;
    slot[kSlotSampling + 3] = addressV;
    return true;
}

void qvRenderMaterialLinkAnimation(const qvRenderMaterialBank& bank, qvRenderTexAnim& animation) {
    const hashcode key = animation.Key();
    qvRenderLinkTable& links = qvRenderAnimationLinks();
    // Acquire does not search for a target it already holds. Passing the result of Find keeps an
    // animation linked into several banks on a single table entry.
    const uint32_t handle = links.Acquire(&animation, links.Find(&animation));
    if (!handle) {
        return;
    }
    qvRenderMaterialSpace space;
    space.image = qvRenderSpan{bank.Root(), bank.ImageSize()};
    ForEachLayer(bank, [&](uint8_t* layer) {
        for (int32_t i = 0; i < SlotCount(layer); ++i) {
            // Identifier 0 selects the slot's own animation; references under other identifiers
            // are not linked here.
            uint8_t* reference = qvRenderLayerFindAnimation(space, layer, i, 0);
            if (reference && qvRenderSortedEntryKey(reference) == key) {
                qvSysWriteLE32(reference + kAnimationReferenceLink, handle);
            }
        }
    });
}

void qvRenderMaterialForgetTexture(uint8_t* chunk) {
    qvRenderLinkTable& links = qvRenderTextureLinks();
    const uint32_t handle = qvSysReadLE32(chunk + kBitmapLink);
    // The stored handle is released only while it leads to this very chunk; otherwise another
    // texture's entry could be freed. Slots are not visited: they keep the old handle, which Get
    // refuses from then on.
    if (handle && links.Get(handle) == chunk) {
        links.Release(handle);
    }
    qvSysWriteLE32(chunk + kBitmapLink, 0);
}

void qvRenderMaterialForgetAnimation(const qvRenderTexAnim& animation) {
    qvRenderLinkTable& links = qvRenderAnimationLinks();
    // An animation that was never linked gives handle 0, which Release ignores. Since Find goes by
    // address, an entry left behind would be taken for that of a later animation placed at the
    // same address.
    links.Release(links.Find(&animation));
}

// ---- link tables ----

qvRenderLinkTable::qvRenderLinkTable(void** targets, uint16_t* generations, int32_t capacity, const char* name)
    : targets(targets), generations(generations), capacity(capacity), name(name) {}

// Handle 0x00030005 has index 5 and generation 3, so it reads entry 4 and returns its target only
// while that entry's generation is still 3. Index 0 is never given out, which keeps handle 0 free
// to mean no link.
void* qvRenderLinkTable::Get(uint32_t handle) const {
    const uint32_t index = (handle & kRenderHandleIndexMask);
    if (index == 0 || index > static_cast<uint32_t>(capacity)) {
        return nullptr;
    }
    const uint32_t generation = (handle >> kRenderHandleGenerationShift) & kRenderHandleGenerationMask;
    return generations[index - 1] == generation ? targets[index - 1] : nullptr;
}

uint32_t qvRenderLinkTable::Find(const void* target) const {
    // Free entries hold null, so a null target has to be turned away here or it would match the
    // first of them.
    for (int32_t i = 0; target && i < capacity; ++i) {
        if (targets[i] == target) {
            return static_cast<uint32_t>(generations[i]) << kRenderHandleGenerationShift | static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

uint32_t qvRenderLinkTable::Acquire(void* target, uint32_t known) {
    if (!target) {
        return 0;
    }
    // A known handle counts only if it still leads to this target. Otherwise the first free entry
    // is taken, even when the target already has one elsewhere in the table.
    if (known && Get(known) == target) {
        return known;
    }
    for (int32_t i = 0; i < capacity; ++i) {
        if (!targets[i]) {
            targets[i] = target;
            ++used;
            return static_cast<uint32_t>(generations[i]) << kRenderHandleGenerationShift | static_cast<uint32_t>(i + 1);
        }
    }
    QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderMaterial: the %s link table is full (%d links): nothing linked", name,
               capacity);
    return 0;
}

void qvRenderLinkTable::Release(uint32_t handle) {
    // A stale handle stops here, so releasing the same handle twice neither frees the entry's next
    // owner nor lowers the count again.
    if (!Get(handle)) {
        return;
    }
    const uint32_t index = (handle & kRenderHandleIndexMask) - 1;
    targets[index] = nullptr;
    // Advancing the generation is what cuts off the handles still held in slots. The mask keeps it
    // to 15 bits, so the top bit of a handle stays clear.
    generations[index] = static_cast<uint16_t>((generations[index] + 1) & kRenderHandleGenerationMask);
    --used;
}

void qvRenderLinkTable::Clear() {
    for (int32_t i = 0; i < capacity; ++i) {
        if (targets[i]) {
            targets[i] = nullptr;
            // Generations advance and are not reset to 0, because a reset would let handles from
            // before the clear match again. Free entries need no step: theirs was advanced when
            // they were released.
            generations[i] = static_cast<uint16_t>((generations[i] + 1) & kRenderHandleGenerationMask);
        }
    }
    used = 0;
}

qvRenderLinkTable& qvRenderTextureLinks() {
    // Built on first use over the file's arrays, so the capacity must be the constant those arrays
    // are sized with.
    static qvRenderLinkTable table(g_textureTargets, g_textureGenerations, kRenderTextureLinks, "texture");
    return table;
}

qvRenderLinkTable& qvRenderAnimationLinks() {
    static qvRenderLinkTable table(g_animationTargets, g_animationGenerations, kRenderAnimationLinks, "animation");
    return table;
}
