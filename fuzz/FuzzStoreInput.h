// A fuzz input read through a qvStore over a block of the input's own size, so that a read past the
// input is caught by the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qvStore/qvStore.h"

class FuzzStoreInput {
public:
    FuzzStoreInput(const uint8_t* data, size_t size) : image(new uint8_t[size ? size : 1]) {
        if (size) {
            memcpy(image.get(), data, size);
        }
        store.set_external_buffer(size ? image.get() : nullptr, static_cast<int>(size));
    }
    FuzzStoreInput(const FuzzStoreInput&) = delete;
    FuzzStoreInput& operator=(const FuzzStoreInput&) = delete;

    qvStore store;

private:
    std::unique_ptr<uint8_t[]> image;
};
