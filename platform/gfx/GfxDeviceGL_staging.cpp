// Resources of the OpenGL device asked for on any thread. The device's context is current on the thread
// that made the device only: another thread (the world's worker installing sectors) gets its handles at
// once from the book, and what it asks of them - a buffer's or a texture's creation, the bytes written
// into them, a declaration, a shader's blob, a release - waits in the book's staged list. The device
// thread applies the list, in the order it was asked, first thing in its next call that reads its
// records (a bind, a draw, the scene's start), so every object a draw uses is made by then.
// Off the device thread a texture level is locked for writing whole (discarded) only: reading it back
// needs the context. What fails only when it is applied (a shader that does not compile, a driver that
// refuses the memory) leaves its handle dead: binds of it are refused.

#include <cstring>

#include "gfx/GfxDeviceGLLocal.h"

namespace {

// Handles are a slot's index plus one, so 0 is no handle and id 3 is buffers[2]. The caller holds
// book.mutex, since another thread's booking may move the vector.
bool BookedLive(const std::vector<ResourceBook::Buffer>& buffers, uint32_t id) {
    return id != 0 && id <= buffers.size() && buffers[id - 1].live;
}

// The pointer is good only while the caller holds book.mutex: a booking on another thread can grow
// the vector and move its records.
ResourceBook::Texture* BookedTexture(ResourceBook& book, uint32_t id) {
    return id != 0 && id <= book.textures.size() && book.textures[id - 1].live ? &book.textures[id - 1] : nullptr;
}

}  // namespace

// Returns false only off the device thread; an operation that fails inside the list does not show
// here, it only loses its handle in the book.
bool GfxDeviceGL::ApplyStaged() {
    if (!OnDeviceThread()) {
        GfxSetLastError("the device's objects are bound and drawn on the thread that made the device only");
        return false;
    }
    // The flag spares the usual call, with nothing staged, the mutex. While a batch runs, applying
    // makes a nested call return at once, so no later batch can start in the middle of this one.
    if (applying || !book.waiting.load(std::memory_order_acquire)) {
        return true;
    }
    // The list is swapped out and run with the mutex free: ApplyOne reaches the Forget methods,
    // which lock it themselves, and other threads can go on staging meanwhile. What they add waits
    // for a later call.
    std::vector<StagedOp> ops;
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        ops.swap(book.staged);
        // Cleared under the same lock as the swap, so an operation staged right after it sets the
        // flag again and is not overlooked. The mutex does the ordering here, hence the relaxed
        // store.
        book.waiting.store(false, std::memory_order_relaxed);
    }
    applying = true;
    for (StagedOp& op : ops) {
        ApplyOne(op);
    }
    applying = false;
    return true;
}

// Runs one operation on the device thread. The make operations work on an id that was booked when
// they were staged; if the object cannot be made, the id is forgotten, and later staged writes or
// releases of it are refused by the book.
void GfxDeviceGL::ApplyOne(StagedOp& op) {
    const uint32_t size = static_cast<uint32_t>(op.data.size());
    switch (op.kind) {
    case kStageMakeBuffer:
        // Forgetting a failed buffer also gives its bytes back to the budget that BookBuffer
        // counts.
        if (MakeBufferObject(op.id, op.bytes, op.index, op.format, op.flags) != kGfxOk) {
            ForgetBuffer(op.id);
        }
        break;
    case kStageWriteBuffer: UpdateBuffer(GfxBuffer{op.id}, op.offset, op.data.data(), size); break;
    case kStageReleaseBuffer: DropBuffer(op.id); break;
    case kStageMakeDeclaration: RecordSlot(declarations, op.id) = op.declaration; break;
    case kStageReleaseDeclaration: DropDeclaration(op.id); break;
    case kStageMakeTexture:
        if (MakeTextureObject(op.id, op.desc) != kGfxOk) {
            ForgetTexture(op.id);
        }
        break;
    case kStageWriteTexture:
        // The lookup can come back empty, for instance when the creation earlier in the list
        // failed; the write is then dropped. For this kind op.offset holds the level, not a byte
        // offset.
        if (TextureRecord* record = FindTexture(op.id)) {
            SendTextureLevel(*record, static_cast<int32_t>(op.offset), op.face, op.data.data());
        }
        break;
    case kStageMipTexture: GenerateMipSubLevels(GfxTexture{op.id}); break;
    case kStageReleaseTexture: DropTexture(op.id); break;
    case kStageMakeShader:
        // For a shader op.index says whether it is a vertex shader, as StageShader stored it.
        if (MakeShaderObject(op.id, op.index, op.data.data(), size) != kGfxOk) {
            ForgetShader(op.id);
        }
        break;
    case kStageReleaseShader: DropShader(op.id); break;
    }
}

// The caller must hold book.mutex. The operation goes in before the flag is raised, so a device
// thread that sees the flag finds the list filled.
void GfxDeviceGL::Stage(StagedOp&& op) {
    book.staged.push_back(std::move(op));
    book.waiting.store(true, std::memory_order_release);
}

// ---- the book ----

uint32_t GfxDeviceGL::BookBuffer(uint32_t bytes, bool index) {
    std::lock_guard<std::mutex> lock(book.mutex);
    // Surfaces and buffers share one budget, which may be filled exactly: with 100 bytes of video
    // memory, 60 in surfaces and 30 in buffers, a buffer of 10 is booked and one of 11 gets id 0.
    if (surfaceBytes.load() + book.bufferBytes + bytes > info.videoMemory) {
        GfxSetLastError("a buffer of %u bytes is past the video memory", bytes);
        return 0;
    }
    book.buffers.push_back(ResourceBook::Buffer{bytes, index, true});
    book.bufferBytes += bytes;
    return static_cast<uint32_t>(book.buffers.size());
}

// Only the description is booked. Unlike BookBuffer this checks no memory budget, so it has no
// refusal to report.
uint32_t GfxDeviceGL::BookTexture(const GfxTextureDesc& desc) {
    std::lock_guard<std::mutex> lock(book.mutex);
    ResourceBook::Texture texture;
    texture.desc = desc;
    texture.live = true;
    book.textures.push_back(std::move(texture));
    return static_cast<uint32_t>(book.textures.size());
}

// A declaration's entry is just a mark, 1 while live and 0 once forgotten.
uint32_t GfxDeviceGL::BookDeclaration() {
    std::lock_guard<std::mutex> lock(book.mutex);
    book.declarations.push_back(1);
    return static_cast<uint32_t>(book.declarations.size());
}

uint32_t GfxDeviceGL::BookShader(bool vertex) {
    std::lock_guard<std::mutex> lock(book.mutex);
    book.shaders.push_back(vertex ? ResourceBook::kShaderVertex : ResourceBook::kShaderPixel);
    return static_cast<uint32_t>(book.shaders.size());
}

// True only for the call that ends the handle: a second one finds the slot dead, so the bytes are
// taken off the budget once. The slot stays in the vector, which keeps the ids of later buffers
// valid.
bool GfxDeviceGL::ForgetBuffer(uint32_t id) {
    std::lock_guard<std::mutex> lock(book.mutex);
    if (!BookedLive(book.buffers, id)) {
        return false;
    }
    ResourceBook::Buffer& buffer = book.buffers[id - 1];
    book.bufferBytes -= buffer.bytes;
    buffer = ResourceBook::Buffer{};
    return true;
}

// Resetting the record also frees the memory of a lock still open, so an unlock that comes after
// the release is refused.
bool GfxDeviceGL::ForgetTexture(uint32_t id) {
    std::lock_guard<std::mutex> lock(book.mutex);
    ResourceBook::Texture* texture = BookedTexture(book, id);
    if (!texture) {
        return false;
    }
    *texture = ResourceBook::Texture{};
    return true;
}

bool GfxDeviceGL::ForgetDeclaration(uint32_t id) {
    std::lock_guard<std::mutex> lock(book.mutex);
    if (id == 0 || id > book.declarations.size() || book.declarations[id - 1] == 0) {
        return false;
    }
    book.declarations[id - 1] = 0;
    return true;
}

bool GfxDeviceGL::ForgetShader(uint32_t id) {
    std::lock_guard<std::mutex> lock(book.mutex);
    if (id == 0 || id > book.shaders.size() || book.shaders[id - 1] == ResourceBook::kShaderGone) {
        return false;
    }
    book.shaders[id - 1] = ResourceBook::kShaderGone;
    return true;
}

// Locked because other threads change the sum as they book and release buffers.
uint64_t GfxDeviceGL::BookedBufferBytes() {
    std::lock_guard<std::mutex> lock(book.mutex);
    return book.bufferBytes;
}

// ---- staged off the device thread ----

GfxResult GfxDeviceGL::StageBuffer(uint32_t bytes, bool index, GfxIndexFormat format, uint32_t flags,
                                   GfxBuffer* out) {
    // Booked before the lock below is taken: BookBuffer locks the same mutex, which is not
    // recursive. The other Stage methods that book an id keep this order too.
    const uint32_t id = BookBuffer(bytes, index);
    if (id == 0) {
        return kGfxOutOfVideoMemory;
    }
    StagedOp op;
    op.kind = kStageMakeBuffer;
    op.id = id;
    op.bytes = bytes;
    op.index = index;
    op.format = format;
    op.flags = flags;
    std::lock_guard<std::mutex> lock(book.mutex);
    Stage(std::move(op));
    out->id = id;
    return kGfxOk;
}

// Checks against the booked size, as the GL buffer may not exist yet, and copies the bytes, so the
// caller's memory is free again on return.
GfxResult GfxDeviceGL::StageBufferWrite(GfxBuffer buffer, uint32_t offset, const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> lock(book.mutex);
    if (!data || !BookedLive(book.buffers, buffer.id)) {
        return kGfxInvalidCall;
    }
    const uint32_t size = book.buffers[buffer.id - 1].bytes;
    // Written as a subtraction because offset + bytes could wrap around 32 bits. For a buffer of
    // 100 bytes at offset 90, 10 bytes pass and 11 are refused.
    if (offset > size || bytes > size - offset) {
        return kGfxInvalidCall;
    }
    StagedOp op;
    op.kind = kStageWriteBuffer;
    op.id = buffer.id;
    op.offset = offset;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    op.data.assign(from, from + bytes);
    Stage(std::move(op));
    return kGfxOk;
}

GfxResult GfxDeviceGL::StageDeclaration(const DeclarationRecord& record, GfxVertexDecl* out) {
    const uint32_t id = BookDeclaration();
    StagedOp op;
    op.kind = kStageMakeDeclaration;
    op.id = id;
    op.declaration = record;
    std::lock_guard<std::mutex> lock(book.mutex);
    Stage(std::move(op));
    out->id = id;
    return kGfxOk;
}

GfxResult GfxDeviceGL::StageTexture(const GfxTextureDesc& desc, GfxTexture* out) {
    const uint32_t id = BookTexture(desc);
    StagedOp op;
    op.kind = kStageMakeTexture;
    op.id = id;
    op.desc = desc;
    std::lock_guard<std::mutex> lock(book.mutex);
    Stage(std::move(op));
    out->id = id;
    return kGfxOk;
}

// Hands out plain memory held in the book; nothing reaches the device until StageTextureUnlock. A
// texture has one lock at a time, whatever the level or face, because its record has room for one.
GfxResult GfxDeviceGL::StageTextureLock(GfxTexture texture, int32_t level, int32_t face, uint32_t flags,
                                        GfxLockedBox* out) {
    std::lock_guard<std::mutex> lock(book.mutex);
    ResourceBook::Texture* record = BookedTexture(book, texture.id);
    const int32_t faces = record && record->desc.type == kGfxTextureCube ? 6 : 1;
    if (!record || !out || level < 0 || level >= record->desc.levels || face < 0 || face >= faces ||
        record->lockedLevel >= 0) {
        return kGfxInvalidCall;
    }
    if (!(flags & kGfxLockDiscard)) {
        GfxSetLastError("texture %u: off the device's thread a level is locked discarded only", texture.id);
        return kGfxInvalidCall;
    }
    int32_t pitch = 0;
    int32_t rows = 0;
    int32_t slices = 0;
    GfxLevelLayout(record->desc, level, &pitch, &rows, &slices);
    // The memory starts zeroed, so texels the caller leaves unwritten are sent as zeros. A level
    // with pitch 256, 64 rows and 4 slices takes 65536 bytes, and its slice pitch is 16384.
    record->lockMemory.assign(static_cast<size_t>(pitch) * rows * slices, 0);
    record->lockedLevel = level;
    record->lockedFace = face;
    record->lockFlags = flags;
    *out = GfxLockedBox{record->lockMemory.data(), pitch, pitch * rows};
    return kGfxOk;
}

GfxResult GfxDeviceGL::StageTextureUnlock(GfxTexture texture, int32_t level, int32_t face) {
    std::lock_guard<std::mutex> lock(book.mutex);
    ResourceBook::Texture* record = BookedTexture(book, texture.id);
    // Level and face must be those of the open lock, else the lock stays open and nothing is
    // staged.
    if (!record || record->lockedLevel != level || record->lockedFace != face) {
        return kGfxInvalidCall;
    }
    if (!(record->lockFlags & kGfxLockReadOnly)) {
        StagedOp op;
        op.kind = kStageWriteTexture;
        op.id = texture.id;
        op.offset = static_cast<uint32_t>(level);
        op.face = face;
        // The locked memory itself moves into the operation without a copy, so the caller's
        // pointer must not be used after the unlock.
        op.data = std::move(record->lockMemory);
        Stage(std::move(op));
    }
    record->lockedLevel = -1;
    record->lockMemory = std::vector<uint8_t>{};
    return kGfxOk;
}

// Staged like a write, so the mips are made from the level contents whose unlocks were staged
// before this call.
GfxResult GfxDeviceGL::StageTextureMips(GfxTexture texture) {
    std::lock_guard<std::mutex> lock(book.mutex);
    if (!BookedTexture(book, texture.id)) {
        return kGfxInvalidCall;
    }
    StagedOp op;
    op.kind = kStageMipTexture;
    op.id = texture.id;
    Stage(std::move(op));
    return kGfxOk;
}

// Success means only that the blob was copied and queued. Whether it compiles is known when
// ApplyOne runs it, after the caller already has the handle.
GfxResult GfxDeviceGL::StageShader(bool vertex, const void* blob, uint32_t size, GfxShader* out) {
    const uint32_t id = BookShader(vertex);
    StagedOp op;
    op.kind = kStageMakeShader;
    op.id = id;
    op.index = vertex;
    const uint8_t* from = static_cast<const uint8_t*>(blob);
    op.data.assign(from, from + size);
    std::lock_guard<std::mutex> lock(book.mutex);
    Stage(std::move(op));
    out->id = id;
    return kGfxOk;
}

// The handle dies in the book at once, while the object goes when the list is applied, after the
// operations staged for it earlier. Of two releases of one handle only the first stages anything.
void GfxDeviceGL::StageRelease(StagedKind kind, uint32_t id) {
    bool live = false;
    switch (kind) {
    case kStageReleaseBuffer: live = ForgetBuffer(id); break;
    case kStageReleaseDeclaration: live = ForgetDeclaration(id); break;
    case kStageReleaseTexture: live = ForgetTexture(id); break;
    case kStageReleaseShader: live = ForgetShader(id); break;
    default: break;
    }
    if (!live) {
        return;
    }
    StagedOp op;
    op.kind = kind;
    op.id = id;
    // Taken only now because the Forget methods above lock the same mutex.
    std::lock_guard<std::mutex> lock(book.mutex);
    Stage(std::move(op));
}
