#include "effects/BankTextureArray.h"

#include "data/GSBankFile.h"
#include "qvRender/qvRenderResourceSet.h"

bool CBankTextureArray::Load(GSBankFile& bank, int32_t kind, int32_t type, qvRenderResourceSet& set) {
    uint32_t size = 0;
    for (const uint8_t* d = bank.FindFirst(kind, type, &size); d && count < capacity;
         d = bank.FindNext(kind, type, &size)) {
        qvRenderTexture& texture = textures[count];
        if (!qvRenderResource::Load2DB(texture, const_cast<uint8_t*>(d), size)) {
            texture = qvRenderTexture{};
            return false;
        }
        set.AddTexture(&texture);
        ++count;
    }
    return true;
}

void CBankTextureArray::Unload(qvRenderResourceSet& set) {
    for (int32_t i = count - 1; i >= 0; --i) {
        set.RemoveTexture(&textures[i]);
        textures[i].Unload();
        textures[i] = qvRenderTexture{};
    }
    count = 0;
}
