// The four image kinds: what each handle does with the chunks it knows, and their loaders.

#include <algorithm>

#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kTagTemplate = qvRenderTag("INS.");

uint32_t TagOf(const uint8_t* chunk) { return qvSysReadLE32(chunk + kRenderChunkTag); }
uint8_t* BodyOf(uint8_t* chunk) { return chunk + kRenderChunkHeaderSize; }

// A "BMAP" chunk holds its header, and no chunk inside it starts within that header: the run-time fields
// written there are the bitmap's own.
bool BitmapHeaderFits(const uint8_t* chunk) {
    const uint32_t size = qvSysReadLE32(chunk + kRenderChunkSize);
    const uint32_t child = qvSysReadLE32(chunk + kRenderChunkChild);
    return size >= kRenderBitmapHeaderSize && (child >= size || child >= kRenderBitmapHeaderSize);
}

// Attaches an image that must be of one kind; one of another kind stays attached and is refused.
bool AttachKind(qvRenderResource& handle, uint8_t* buffer, uint32_t size, uint32_t kind, const char* loader) {
    if (!buffer || !handle.Attach(buffer, size)) {
        return false;
    }
    QV_GUARD_RET(qvRenderGetLibrary(), handle.Kind() == kind, false, "qvRenderResource::%s: the image is of another kind",
                 loader);
    return true;
}

}  // namespace

// Textures that are dynamic or render targets get their device texture at install and enter the texture
// registry; the others are made when first bound.
bool qvRenderTexture::InstallChunk(uint8_t* chunk) {
    if (TagOf(chunk) != kRenderTagBitmap) {
        return true;
    }
    qvRender& library = qvRenderGetLibrary();
    QV_GUARD_RET(library, BitmapHeaderFits(chunk), false,
                 "qvRenderTexture: a \"BMAP\" chunk of %u bytes is shorter than its header or holds a chunk inside it",
                 qvSysReadLE32(chunk + kRenderChunkSize));
    bitmap = chunk;
    // The run-time fields are ours, whatever the file holds: a device texture id read from a file would
    // make the first bind skip creation and the unload release another image's texture.
    qvRenderBitmap::SetDeviceTexture(chunk, GfxTexture{});
    qvRenderBitmap::SetUploaded(chunk, false);
    qvSysWriteLE32(chunk + kBitmapLink, 0);
    if (!(qvSysReadLE32(chunk + kRenderBitmapFlagsOffset) & kRenderBitmapMadeAtInstall)) {
        return true;
    }
    qvRenderer& renderer = qvRenderGetRenderer();
    QV_GUARD_RET(library, renderer.ops.createTexture != nullptr, false,
                 "qvRenderTexture: no device textures can be made for a texture made at install");
    if (!renderer.ops.createTexture(chunk)) {
        return false;
    }
    renderer.registries[kRenderRegistryTextures].Insert(chunk);
    return true;
}

void qvRenderTexture::UninstallChunk(uint8_t* chunk) {
    if (TagOf(chunk) != kRenderTagBitmap || !BitmapHeaderFits(chunk)) {
        return;
    }
    qvRenderer& renderer = qvRenderGetRenderer();
    if (qvSysReadLE32(chunk + kRenderBitmapFlagsOffset) & kRenderBitmapMadeAtInstall) {
        renderer.registries[kRenderRegistryTextures].Remove(chunk);
    }
    if (renderer.ops.releaseTexture) {
        renderer.ops.releaseTexture(chunk);
    }
}

bool qvRenderMaterialBank::InstallChunk(uint8_t* chunk) {
    switch (TagOf(chunk)) {
    case kRenderTagMaterial: qvRenderGetRenderer().RegisterMaterial(*this, BodyOf(chunk)); break;
    case kRenderTagParameters: parameters = chunk; break;
    case kRenderTagMaterials: materials = chunk; break;
    case kRenderTagLayers: layers = chunk; break;
    case kRenderTagIndex: index = chunk; break;
    default: break;
    }
    return true;
}

void qvRenderMaterialBank::UninstallChunk(uint8_t* chunk) {
    if (TagOf(chunk) == kRenderTagMaterial) {
        qvRenderGetRenderer().UnregisterMaterial(*this, BodyOf(chunk));
    }
}

namespace {

// A "PRIM" chunk (of a geometry bank, or a mesh or ground of an object bank) enters the primitive
// registry and gets its device buffers; uninstalled, it leaves both.
void InstallPrimitive(uint8_t* chunk) {
    qvRenderer& renderer = qvRenderGetRenderer();
    if (!renderer.registries[kRenderRegistryPrimitives].Insert(BodyOf(chunk))) {
        return;
    }
    // The device ids are run-time fields: whatever the file holds there names no buffer of this image.
    qvRenderPrimClearDeviceIds(BodyOf(chunk));
    if (renderer.ops.createPrimitiveBuffers) {
        renderer.ops.createPrimitiveBuffers(BodyOf(chunk));
    }
}

void UninstallPrimitive(uint8_t* chunk) {
    qvRenderer& renderer = qvRenderGetRenderer();
    renderer.registries[kRenderRegistryPrimitives].Remove(BodyOf(chunk));
    if (renderer.ops.releasePrimitiveBuffers) {
        renderer.ops.releasePrimitiveBuffers(BodyOf(chunk));
    }
}

}  // namespace

bool qvRenderGeometryBank::InstallChunk(uint8_t* chunk) {
    const uint32_t tag = TagOf(chunk);
    if (tag == kRenderTagGeometry) {
        geometry = chunk;
    } else if (tag == kRenderTagPrimitive) {
        InstallPrimitive(chunk);
    }
    return true;
}

void qvRenderGeometryBank::UninstallChunk(uint8_t* chunk) {
    if (TagOf(chunk) == kRenderTagPrimitive) {
        UninstallPrimitive(chunk);
    }
}

bool qvRenderObjectBank::InstallChunk(uint8_t* chunk) {
    switch (TagOf(chunk)) {
    case kRenderTagMeshBanks: meshBanks = chunk; break;
    case kRenderTagObjects: objects = chunk; break;
    case kRenderTagInstances: instances = chunk; break;
    case kRenderTagHierarchies: hierarchies = chunk; break;
    case kRenderTagPrimitive: InstallPrimitive(chunk); break;
    default: break;
    }
    return true;
}

int32_t qvRenderObjectBank::LinkMaterials(const qvRenderMaterialBank& materials) {
    int32_t linked = 0;
    const int32_t templates = EntryCount(instances);
    for (int32_t t = 0; t < templates; ++t) {
        const uint8_t* templ = EntryAt(instances, t);
        if (!templ || TagOf(templ) != kTagTemplate ||
            qvSysReadLE32(templ + kRenderChunkSize) < kRenderChunkHeaderSize + kTemplateBodySize) {
            continue;
        }
        // Only an index that is the template's own child is written: its body then holds no other chunk.
        const uint32_t indexAt = qvSysReadLE32(templ + kRenderChunkHeaderSize + kTemplateMaterials);
        const uint32_t child = qvSysReadLE32(templ + kRenderChunkChild);
        uint8_t* index = indexAt ? ResolveChunk(indexAt) : nullptr;
        if (!index || TagOf(index) != kRenderTagIndex || child >= qvSysReadLE32(templ + kRenderChunkSize) ||
            indexAt != OffsetOf(templ) + child) {
            continue;
        }
        const uint32_t size = qvSysReadLE32(index + kRenderChunkSize);
        const uint32_t own = std::min(size, qvSysReadLE32(index + kRenderChunkChild));
        const uint32_t count = own > kRenderChunkHeaderSize ? (own - kRenderChunkHeaderSize) / kRenderIndexEntrySize : 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* entry = index + kRenderChunkHeaderSize + i * kRenderIndexEntrySize;
            const hashcode key = qvRenderSortedEntryKey(entry);
            const uint8_t* material = materials.FindEntry(materials.materials, key);
            const bool found = material && TagOf(material) == kRenderTagMaterial;
            if (!found) {
                QV_LOG_WARN(qvRenderGetLibrary(), "qvRenderObjectBank::LinkMaterials: no material %08X%08X in the "
                            "material image: its meshes take the default", static_cast<uint32_t>(key >> 32),
                            static_cast<uint32_t>(key));
            }
            qvSysWriteLE32(entry + kRenderIndexValue, found ? materials.OffsetOf(material) : 0);
            linked += found ? 1 : 0;
        }
    }
    linkedMaterials = &materials;
    return linked;
}

bool qvRenderObjectBank::RedirectMaterial(const uint8_t* from, const qvRenderModel* to) {
    QV_GUARD_RET(qvRenderGetLibrary(), from != nullptr && to != nullptr, false,
                 "qvRenderObjectBank::RedirectMaterial: no material or no copy");
    for (int32_t i = 0; i < redirectCount; ++i) {
        if (redirects[i].from == from) {
            redirects[i].to = to;
            return true;
        }
    }
    QV_GUARD_RET(qvRenderGetLibrary(), redirectCount < kRenderObjectRedirects, false,
                 "qvRenderObjectBank::RedirectMaterial: kRenderObjectRedirects (%d) materials are redirected already",
                 kRenderObjectRedirects);
    redirects[redirectCount++] = Redirect{from, to};
    return true;
}

const qvRenderModel* qvRenderObjectBank::RedirectOf(const uint8_t* from) const {
    for (int32_t i = 0; from && i < redirectCount; ++i) {
        if (redirects[i].from == from) {
            return redirects[i].to;
        }
    }
    return nullptr;
}

const qvRenderModel* qvRenderObjectBank::RedirectedCopy(const uint8_t* body) const {
    for (int32_t i = 0; body && i < redirectCount; ++i) {
        if (redirects[i].to->body == body) {
            return redirects[i].to;
        }
    }
    return nullptr;
}

void qvRenderObjectBank::UninstallChunk(uint8_t* chunk) {
    if (TagOf(chunk) == kRenderTagPrimitive) {
        UninstallPrimitive(chunk);
    }
}

bool qvRenderResource::Load2DB(qvRenderTexture& handle, uint8_t* buffer, uint32_t size) {
    if (!AttachKind(handle, buffer, size, kRenderKindTextures, "Load2DB")) {
        return false;
    }
    handle.bitmap = nullptr;
    if (handle.Major() != kRenderTextureMajor || handle.Minor() != kRenderTextureMinor) {
        QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderResource::Load2DB: version %u.%u, not %u.%u", handle.Major(),
                   handle.Minor(), kRenderTextureMajor, kRenderTextureMinor);
        handle.Detach();
        return false;
    }
    // A texture image without its "BMAP" record is no texture; what a failed install made is given back.
    const bool installed = handle.Install();
    if (!installed || !handle.bitmap) {
        if (installed) {
            QV_LOG_ERR(qvRenderGetLibrary(), "qvRenderResource::Load2DB: the image holds no \"BMAP\" record");
        }
        handle.Unload();
        handle.Detach();
        handle.bitmap = nullptr;  // the install had pointed it into the image the caller may now free
        return false;
    }
    return true;
}

bool qvRenderResource::Load2DM(qvRenderMaterialBank& handle, uint8_t* buffer, uint32_t size) {
    if (!AttachKind(handle, buffer, size, kRenderKindMaterials, "Load2DM")) {
        return false;
    }
    handle.materials = handle.index = handle.parameters = handle.layers = nullptr;
    return handle.Install();
}

bool qvRenderResource::LoadGeometry(qvRenderGeometryBank& handle, uint8_t* buffer, uint32_t size) {
    if (!buffer || !handle.Attach(buffer, size)) {
        return false;
    }
    handle.geometry = nullptr;
    return handle.Major() == kRenderGeometryMajor ? handle.Install() : true;
}

bool qvRenderResource::LoadObjects(qvRenderObjectBank& handle, uint8_t* buffer, uint32_t size) {
    if (!buffer || !handle.Attach(buffer, size)) {
        return false;
    }
    handle.meshBanks = handle.objects = handle.instances = handle.hierarchies = nullptr;
    handle.linkedMaterials = nullptr;
    return handle.Install();
}

void qvRenderResource::UnloadObjects(qvRenderObjectBank& handle) {
    handle.Unload();
    handle.linkedMaterials = nullptr;
    handle.ClearMaterialRedirects();
    handle.meshBanks = handle.objects = handle.instances = handle.hierarchies = qvRenderDeadLink();
}

void qvRenderResource::UnloadAndMark(qvRenderGeometryBank& handle) {
    handle.Unload();
    handle.geometry = qvRenderDeadLink();
}
