/*
 * Keeps materials in a fixed array and answers handles counted from one, leaving 0 to mean none.
 */
#include "qvParticles/qvPrtMaterialSet.h"

int32_t qvPrtMaterialSet::Add(uint64_t key, uint8_t* material) {
    if (!material || count >= kPrtMaterialSetCapacity) {
        return 0;
    }
    entries[static_cast<std::size_t>(count)] = {key, material};
    return ++count;
}

int32_t qvPrtMaterialSet::Find(uint64_t key) const {
    for (int32_t i = 0; i < count; ++i) {
        if (entries[static_cast<std::size_t>(i)].key == key) {
            return i + 1;
        }
    }
    return 0;
}

uint8_t* qvPrtMaterialSet::Material(int32_t handle) const {
    // Handle 1 reads entry 0; after Clear the count is 0, so older handles give null.
    return handle >= 1 && handle <= count ? entries[static_cast<std::size_t>(handle - 1)].material : nullptr;
}
