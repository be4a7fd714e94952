/*
 * Turns a font bank into records that text drawing can read: page textures, the material model
 * that draws them, and one glyph table per font. Load and LoadImage both empty the object first
 * and then share Fill, which loads model and pages, resolves each descriptor against them and
 * patches the materials. Glyphs are copied into glyphStore, but a record's material and page
 * pointers lead into the loaded model, so records must not be used after Unload.
 */
#include "effects/FontResource.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderBitmap.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderMaterialBinding.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr size_t kFontPathSize = 512;
constexpr uint8_t kFontDepthMode = 1;
constexpr uint8_t kFontDepthWrite = 2;
constexpr uint8_t kFontAlphaTest = 0;

// The pages are on the device from the start, not made at their first draw.
void UploadPageNow(qvRenderTexture& page) {
    // Nothing can be made before the render library is initialised, so such a page is left as
    // loaded.
    if (!page.bitmap || !qvRenderGetLibrary().initialised) {
        return;
    }
    if (qvRenderBitmap::DeviceTexture(page.bitmap).id == 0 && !qvRenderBitmap::Create(page.bitmap)) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: a font page cannot be made on the device");
        return;
    }
    qvRenderBitmap::Upload(page.bitmap, true);
}

// The entry's file name: what follows its last backslash.
const char* FileNameOf(const char* entry) {
    // An entry without a name gives an empty text, so ReadDescriptors can compare the result
    // without a null check.
    if (!entry) {
        return "";
    }
    // Only backslashes separate folders here; a name with forward slashes comes back whole.
    const char* slash = strrchr(entry, '\\');
    return slash ? slash + 1 : entry;
}

}  // namespace

const CFontGlyph* CFontRecord::Find(int32_t code) const {
    // A linear search in stored order: of two glyphs with the same code the first is returned.
    for (int32_t i = 0; i < glyphCount; ++i) {
        if (glyphs[i].code == code) {
            return &glyphs[i];
        }
    }
    return nullptr;
}

bool ReadFontDescriptor(const uint8_t* data, uint32_t size, CFontDescriptor* out) {
    // The store takes a signed length, which a size above INT32_MAX would turn negative.
    if (!data || !out || size < 2 || size > static_cast<uint32_t>(INT32_MAX)) {
        return false;
    }
    *out = CFontDescriptor{};
    qvStore store;
    store.set_external_buffer(const_cast<uint8_t*>(data), static_cast<int>(size));  // read only
    if (store.begin_read_name(kFontDescriptorForm) != 0) {
        return false;  // another form: no font
    }
    store.pop_string_noalloc(out->name, kFontNameSize);
    store.pop_string_noalloc(out->texture, kFontNameSize);
    const int32_t count = store.pop_int();
    const int64_t left = static_cast<int64_t>(store.size) - store.position;
    // Tested before the resize, so a wrong count cannot ask for a huge table. A glyph takes 4 + 7
    // x 4 = 32 bytes, so 100 glyphs need 3200 of the bytes left. The product is 64-bit because
    // 134217728 x 32 would wrap to 0 in 32 bits.
    if (store.has_error() || count < 0 || static_cast<int64_t>(count) * kFontGlyphBytes > left) {
        QV_LOG_ERR(g_gameLibrary, "MngResources: the font descriptor \"%s\" runs past its %u bytes", out->name, size);
        *out = CFontDescriptor{};
        return false;
    }
    out->glyphs.resize(static_cast<size_t>(count));
    for (CFontGlyph& g : out->glyphs) {
        g.code = store.pop_int();
        // Listed in the order the integers are stored; reordering the list would put values into
        // the wrong fields.
        float* values[kFontGlyphValues] = {&g.x, &g.y, &g.width, &g.height, &g.offsetX, &g.offsetY, &g.advance};
        for (float* v : values) {
            *v = static_cast<float>(store.pop_int());
        }
    }
    if (store.has_error()) {
        *out = CFontDescriptor{};
        return false;
    }
    return true;
}

bool CFontResource::Load() {
    Unload();
    char path[kFontPathSize];
    snprintf(path, sizeof path, "%s%s", GetFileService().GetDataRoot(), kFontBankPath);
    // ReadDescriptors recognises the default font by its entry name, so names are asked for before
    // the bank is read.
    bank.SetNamesWanted(true);
    if (bank.Load(path) && bank.IsOpen()) {
        Fill();
    }
    return true;
}

bool CFontResource::LoadImage(uint8_t* image, uint32_t size) {
    Unload();
    bank.data = image;
    bank.size = size;
    // Marks the bytes as the caller's, not the bank's.
    bank.notOwned = 1;
    bank.SetNamesWanted(true);
    if (bank.Open() == QV_BANK_OK) {
        Fill();
    }
    return true;
}

void CFontResource::Fill() {
    uint32_t size = 0;
    if (const uint8_t* data = bank.FindFirst(kFontBankKind, kFontModelType, &size)) {
        modelLoaded = qvRenderResource::Load2DM(model, const_cast<uint8_t*>(data), size);
        // Without a model the fonts are still read, but their material and page stay null.
        if (!modelLoaded) {
            model = qvRenderMaterialBank{};
        }
    }
    // Pages join the resource set before the model does, and the descriptors follow both because
    // they look up a material's page through the model.
    LoadPages();
    if (modelLoaded) {
        resources.AddModel(&model);
    }
    ReadDescriptors();
    PatchMaterials();
}

void CFontResource::LoadPages() {
    int32_t count = 0;
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kFontBankKind, kFontTextureType, &size); d;
         d = bank.FindNext(kFontBankKind, kFontTextureType, &size)) {
        ++count;
    }
    // Counted in a first walk and allocated once, because the resource set is given the address of
    // each page and the array must not move afterwards.
    pages = std::make_unique<qvRenderTexture[]>(static_cast<size_t>(count));
    for (const uint8_t* d = bank.FindFirst(kFontBankKind, kFontTextureType, &size); d && pageCount < count;
         d = bank.FindNext(kFontBankKind, kFontTextureType, &size)) {
        qvRenderTexture& page = pages[static_cast<size_t>(pageCount)];
        if (qvRenderResource::Load2DB(page, const_cast<uint8_t*>(d), size)) {
            resources.AddTexture(&page);
            UploadPageNow(page);
            ++pageCount;
        } else {
            // The slot is reset and used again for the next page: if the second of three is
            // refused, slots 0 and 1 hold the first and third and pageCount is 2.
            page = qvRenderTexture{};
            QV_LOG_ERR(g_gameLibrary, "MngResources: a font page of \"%s\" is refused", kFontBankPath);
        }
    }
}

void CFontResource::ReadDescriptors() {
    int32_t defaultIndex = -1;
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kFontDescriptorKind, kFontDescriptorType, &size); d;
         d = bank.FindNext(kFontDescriptorKind, kFontDescriptorType, &size)) {
        const bool isDefault = strcasecmp(FileNameOf(bank.GetCurrentName()), kFontDefaultFile) == 0;
        CFontDescriptor descriptor;
        if (!ReadFontDescriptor(d, size, &descriptor)) {
            continue;
        }
        if (isDefault) {
            // Kept as an index because fonts may move its records while it grows; the pointer is
            // taken after the loop. The index is set only once the descriptor has been read, so a
            // refused default file falls back to font 0.
            defaultIndex = static_cast<int32_t>(fonts.size());
        }
        glyphStore.push_back(std::move(descriptor.glyphs));
        CFontRecord& record = fonts.emplace_back();
        memcpy(record.name, descriptor.name, sizeof record.name);
        // Growing glyphStore moves the inner vectors but not their heap buffers, so pointers held
        // by earlier records stay valid.
        record.glyphs = glyphStore.back().data();
        record.glyphCount = static_cast<int32_t>(glyphStore.back().size());
        if (modelLoaded) {
            const qvRenderModel material = qvRenderModel::Find(model, qvRenderHashName(descriptor.texture));
            record.material = material.Valid() ? material.body : nullptr;
            record.page = material.Valid() ? material.GetMeshLayer(0, 0) : nullptr;
        }
    }
    if (!fonts.empty()) {
        defaultFont = &fonts[static_cast<size_t>(defaultIndex >= 0 ? defaultIndex : 0)];
    }
    currentFont = defaultFont;
}

// The page materials draw with the screen overlays.
void CFontResource::PatchMaterials() {
    if (!modelLoaded) {
        return;
    }
    // The smaller count bounds the loop: with three pages and two model entries, two materials are
    // patched.
    const int32_t count = std::min(pageCount, model.GetEntryCount());
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* body = model.GetEntryData(i);
        if (!body) {
            continue;
        }
        qvSysWriteLE16(body + kMaterialShaderVariant, kFontMaterialClass);
        body[kMaterialDepthMode] = kFontDepthMode;
        body[kMaterialDepthWrite] = kFontDepthWrite;
        body[kMaterialAlphaTest] = kFontAlphaTest;
    }
}

void CFontResource::Unload() {
    // Cleared before the records they point to. Unload also runs from the destructor and before
    // each load, so it has to work on an object that holds nothing.
    defaultFont = currentFont = nullptr;
    fonts.clear();
    glyphStore.clear();
    if (modelLoaded) {
        resources.RemoveModel(&model);
        model.Unload();
        modelLoaded = false;
    }
    model = qvRenderMaterialBank{};
    for (int32_t i = 0; i < pageCount; ++i) {
        resources.RemoveTexture(&pages[static_cast<size_t>(i)]);
        pages[static_cast<size_t>(i)].Unload();
    }
    pages.reset();
    pageCount = 0;
    // Closed last, after the model and pages that were loaded from its entries.
    bank.Unload();
}

void CFontResource::SelectFont(const char* name) {
    if (name) {
        for (const CFontRecord& record : fonts) {
            if (strcasecmp(record.name, name) == 0) {
                // Stays valid until the next Unload, since fonts does not change once Fill is
                // done.
                currentFont = &record;
                return;
            }
        }
    }
    currentFont = defaultFont;
}
