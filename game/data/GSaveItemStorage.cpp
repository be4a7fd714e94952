#include "data/GSaveItemStorage.h"

#include "data/GSFileSaves.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"

GSaveItemStorage& GetSaveItemStorage() {
    static GSaveItemStorage storage;
    return storage;
}

bool GSaveItemStorage::OpenContainer(const char* slotName, const wchar_t*) {
    ReleaseContainer();
    if (!GSFileSaves::BindItem(container, slotName)) {
        QV_LOG_ERR(g_gameLibrary, "GSaveItemStorage: the save item \"%s\" cannot be bound", slotName ? slotName : "");
        return false;
    }
    return true;
}

bool GSaveItemStorage::WriteFile(const char* fileName, const uint8_t* data, uint32_t size) {
    return container.IsBound() && GSFileSaves::WriteItemFile(container, fileName, data, size);
}

void GSaveItemStorage::ReleaseContainer() {
    container.Close();
    container.ClearStorageItem();
}
