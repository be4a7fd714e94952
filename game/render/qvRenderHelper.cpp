// Render helpers over the renderer's handles.

#include "render/qvRenderHelper.h"

#include "data/GSFile.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderFormat.h"
#include "qvRender/qvRenderResourceSet.h"
#include "qvRender/qvRenderTarget.h"

namespace {

// Used for the batch and texture memory allocated in these helpers; images read by LoadInto come
// from the file service, which chooses their alignment.
constexpr size_t kHelperAlignment = 16;

}  // namespace

// Sizes the batch first, then places it in one block that the handle owns until ReleaseBatch. Both
// memory fields are set only after Create succeeds, so on failure they keep their earlier values.
// A batch that still holds memory must go through ReleaseBatch before this call, because the
// pointer is overwritten.
bool qvRenderHelper::CreateBatch(qvRenderHelperBatch& batch, int32_t subBatches, int32_t vertices, int32_t indices,
                                 const qvRenderVertexFormat* format, bool strip, bool dynamic, const char* name) {
    const uint32_t size = qvRenderBatch::GetMemorySize(subBatches, vertices, indices, format, strip);
    // A size of 0 means the renderer has no layout for these arguments, so nothing is allocated.
    if (size == 0) {
        return false;
    }
    void* memory = qvMemAllocAligned(size, kHelperAlignment);
    if (!memory) {
        return false;
    }
    if (!batch.Create(memory, size, subBatches, vertices, indices, dynamic, format, name, strip)) {
        qvMemFree(memory);
        return false;
    }
    batch.memory = memory;
    batch.memorySize = size;
    return true;
}

void qvRenderHelper::ReleaseBatch(qvRenderHelperBatch& batch) {
    if (!batch.memory) {
        return;
    }
    // Destroy runs while the block still exists, as the batch was created inside it; clearing the
    // pointer afterwards makes a second release return at the test above.
    batch.Destroy();
    qvMemFree(batch.memory);
    batch.memory = nullptr;
    batch.memorySize = 0;
}

// Builds a texture image in memory and attaches it with Load2DB, the same call LoadTexture uses
// for a file. The image buffer belongs to the handle from then on and must live as long as the
// texture, since the bitmap lies inside it.
bool qvRenderHelper::CreateTexture(qvRenderHelperTexture& texture, uint32_t width, uint32_t height, uint32_t depth,
                                   uint32_t mips, int32_t format, uint32_t bitmapFlags, const char* name) {
    const uint32_t size = qvRenderTextureGetSize(width, height, depth, mips, format, bitmapFlags);
    if (size == 0) {
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(qvMemAllocAligned(size, kHelperAlignment));
    if (!buffer) {
        return false;
    }
    uint8_t* image = qvRenderTextureBuildHeader(buffer, size, width, height, depth, mips, format, bitmapFlags, name);
    // The three tests run in order: a header must be built, the image must attach, and the
    // attached image must yield a bitmap. The last can fail with the handle already attached,
    // hence the Root test before Unload, which must come before the buffer is freed.
    if (!image || !qvRenderResource::Load2DB(texture, image, size) || !texture.bitmap) {
        if (texture.Root()) {
            texture.Unload();
        }
        qvMemFree(buffer);
        return false;
    }
    texture.imageBuffer = buffer;
    texture.imageSize = size;
    // The texture joins the global resources only once nothing can fail any more, so the error
    // path above has no registration to undo.
    qvRenderGlobalResources().AddTexture(&texture);
    qvRenderBitmap::Upload(texture.bitmap, true);
    return true;
}

void qvRenderHelper::DestroyTexture(qvRenderHelperTexture& texture) {
    // Root tells whether an image is attached. The texture leaves the global resources while it is
    // still whole, then detaches, and only then is its memory freed.
    if (texture.Root()) {
        qvRenderGlobalResources().RemoveTexture(&texture);
        texture.Unload();
    }
    qvMemFree(texture.imageBuffer);
    texture.imageBuffer = nullptr;
    texture.imageSize = 0;
    texture.bitmap = nullptr;  // it lay in the freed image
}

// Maps the two helper codes to real texture formats and passes other codes through. Code 56
// becomes 58 with substitute set and A16B16G16R16F without it; code 57 becomes 9 whatever
// substitute says.
int32_t qvRenderHelper::TextureFormatFor(int32_t format, bool substitute) {
    if (format == kRenderHelperFormatHdr) {
        return substitute ? kRenderHelperFormatHdrSubstitute : kRenderFormatA16B16G16R16F;
    }
    return format == kRenderHelperFormatTwoChannel ? kRenderHelperFormatG16R16 : format;
}

bool qvRenderHelper::CreateRenderTarget(qvRenderHelperRenderTarget& helper, uint32_t width, uint32_t height,
                                        int32_t format, int32_t multisample, uint32_t targetFlags, const char* name,
                                        uint32_t mips, uint32_t bitmapFlags, bool substitute) {
    const int32_t textureFormat = TextureFormatFor(format, substitute);
    if (!CreateTexture(helper, width, height, 1, mips, textureFormat, bitmapFlags | kRenderHelperRenderTargetBit,
                       name)) {
        return false;
    }
    // A target can sit directly on the texture only if the format was not remapped and there is no
    // multisampling. Otherwise it gets a surface of its own in the requested format and the
    // texture is attached to it: format 57 gives a texture of format 9, and 9 != 57 takes the
    // second branch.
    if (textureFormat == format && multisample == 0) {
        helper.target = qvRenderTarget::CreateFromTexture(&helper, targetFlags);
    } else {
        helper.target = qvRenderTarget::Create(width, height, format, multisample, targetFlags);
        if (helper.target && !qvRenderTarget::AttachTexture(helper.target, &helper)) {
            qvRenderTarget::Delete(helper.target);
            helper.target = nullptr;
        }
    }
    // Covers both branches, including a target just deleted because its texture would not attach;
    // the texture is undone too, so the helper ends with neither.
    if (!helper.target) {
        DestroyTexture(helper);
        return false;
    }
    return true;
}

void qvRenderHelper::DestroyRenderTarget(qvRenderHelperRenderTarget& helper) {
    // The target goes first because it was made from the texture or has it attached.
    qvRenderTarget::Delete(helper.target);
    helper.target = nullptr;
    DestroyTexture(helper);
}

namespace {

// The file into the handle's buffer, then the attach; either failing leaves no buffer.
template <typename Handle, typename Attach>
bool LoadInto(Handle& handle, const char* file, Attach attach) {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // The name is tested before the service is asked, and a load that reports success without a
    // buffer still counts as a failure. The old imageBuffer is overwritten without being freed, so
    // a handle in use must be unloaded before it loads again.
    if (!file || !GetFileService().LoadFile(file, &buffer, &size, nullptr, "qvRenderHelper") || !buffer) {
        handle.imageBuffer = nullptr;
        handle.imageSize = 0;
        return false;
    }
    handle.imageBuffer = buffer;
    handle.imageSize = size;
    // The attach step sees only the renderer's base handle, so freeing a refused buffer and
    // clearing the two fields is left to this function.
    if (!attach(handle, buffer, size)) {
        qvMemFree(buffer);
        handle.imageBuffer = nullptr;
        handle.imageSize = 0;
        return false;
    }
    return true;
}

// Call it only after the handle is detached, as the attached image lies in this buffer.
template <typename Handle>
void FreeImage(Handle& handle) {
    qvMemFree(handle.imageBuffer);
    handle.imageBuffer = nullptr;
    handle.imageSize = 0;
}

}  // namespace

bool qvRenderHelper::LoadObjects(qvRenderHelperObjectBank& bank, const char* file) {
    return LoadInto(bank, file, [](qvRenderObjectBank& h, uint8_t* b, uint32_t n) {
        return qvRenderResource::LoadObjects(h, b, n);
    });
}

bool qvRenderHelper::LoadGeometry(qvRenderHelperGeometryBank& bank, const char* file) {
    return LoadInto(bank, file, [](qvRenderGeometryBank& h, uint8_t* b, uint32_t n) {
        return qvRenderResource::LoadGeometry(h, b, n);
    });
}

bool qvRenderHelper::LoadMaterials(qvRenderHelperMaterialBank& bank, const char* file) {
    return LoadInto(bank, file, [](qvRenderMaterialBank& h, uint8_t* b, uint32_t n) {
        return qvRenderResource::Load2DM(h, b, n);
    });
}

// The animation handle attaches through its own Load, where the other loaders go through
// qvRenderResource.
bool qvRenderHelper::LoadTexAnim(qvRenderHelperTexAnim& animation, const char* file) {
    return LoadInto(animation, file, [](qvRenderTexAnim& h, uint8_t* b, uint32_t n) { return h.Load(b, n); });
}

// Unlike CreateTexture, this makes no AddTexture or Upload call of its own, which is why Unload,
// and not DestroyTexture, is its counterpart.
bool qvRenderHelper::LoadTexture(qvRenderHelperTexture& texture, const char* file) {
    return LoadInto(texture, file, [](qvRenderTexture& h, uint8_t* b, uint32_t n) {
        return qvRenderResource::Load2DB(h, b, n);
    });
}

void qvRenderHelper::Unload(qvRenderHelperObjectBank& bank) {
    if (bank.Root()) {
        qvRenderResource::UnloadObjects(bank);
    }
    FreeImage(bank);
}

// Geometry is detached through UnloadAndMark instead of a plain unload; the Root test skips a bank
// that never attached.
void qvRenderHelper::Unload(qvRenderHelperGeometryBank& bank) {
    if (bank.Root()) {
        qvRenderResource::UnloadAndMark(bank);
    }
    FreeImage(bank);
}

void qvRenderHelper::Unload(qvRenderHelperMaterialBank& bank) {
    if (bank.Root()) {
        bank.Unload();
    }
    FreeImage(bank);
}

void qvRenderHelper::Unload(qvRenderHelperTexAnim& animation) {
    // There is no Root test or unload call here: detaching means clearing these three fields by
    // hand, so that none is left pointing into the buffer freed next.
    animation.animation = nullptr;
    animation.data = nullptr;
    animation.dataSize = 0;
    FreeImage(animation);
}

// For textures from LoadTexture. One from CreateTexture is registered in the global resources and
// needs DestroyTexture, which removes it from there first.
void qvRenderHelper::Unload(qvRenderHelperTexture& texture) {
    if (texture.Root()) {
        texture.Unload();
    }
    FreeImage(texture);
}
