// The store's pops driven by the input: the first byte counts the program bytes that follow, each a
// pop kind, and the rest is the image. Whatever the image says, no pop reads past it, a failed pop
// answers 0 or none and leaves the store failed, and the cursor never leaves the image.

#include <cstring>
#include <memory>

#include "FuzzHarness.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/qvStore.h"

namespace {

constexpr int kPopKinds = 20;

// One pop of the kind; false when it answered something other than nothing after a failure.
bool Pop(qvStore& store, int kind, bool failedBefore) {
    qvStoreSmall target;
    char text[40];
    uint8_t bytes[40];
    int length = 0;
    bool nothing = true;
    switch (kind) {
    case 0: nothing = store.pop_byte() == 0; break;
    case 1: nothing = store.pop_short() == 0; break;
    case 2: nothing = store.pop_ushort() == 0; break;
    case 3: nothing = store.pop_int() == 0; break;
    case 4: nothing = store.pop_uint() == 0; break;
    case 5: nothing = store.pop_float() == 0.0f; break;
    case 6: nothing = store.pop_double() == 0.0; break;
    case 7: nothing = store.pop_longlong() == 0; break;
    case 8: nothing = store.pop_ulong() == 0; break;
    case 9: {
        char* s = store.pop_string(&length);
        nothing = s == nullptr;
        qvMemFree(s);
        break;
    }
    case 10: {
        uint8_t* b = store.pop_buffer(&length);
        nothing = b == nullptr;
        qvMemFree(b);
        break;
    }
    case 11: nothing = store.pop_buffer_noalloc(bytes, static_cast<int>(sizeof bytes)) == 0; break;
    case 12: nothing = store.pop_string_noalloc(text, static_cast<int>(sizeof text) - 1) == 0; break;
    case 13: nothing = store.pop_buffer_into_store(target) != 0; break;
    case 14: nothing = store.pop_object(target) == nullptr; break;
    case 15: {
        std::unique_ptr<qvStore> object(store.pop_object_alloc());
        nothing = object == nullptr;
        if (object) {
            FUZZ_CHECK(object->size >= 2, "an object shorter than its id");
        }
        break;
    }
    case 16: nothing = store.pop_object_noalloc(target) == nullptr; break;
    case 17: {
        std::unique_ptr<qvStore> view(store.pop_object_view());
        nothing = view == nullptr;
        if (view) {
            FUZZ_CHECK(view->data >= store.data && view->data + view->size <= store.data + store.size,
                       "a view outside its store");
            view->pop_uint();
        }
        break;
    }
    case 18: nothing = store.pop_ulonglong() == 0; break;
    default: store.rewind(); return true;
    }
    return !failedBefore || nothing;
}

}  // namespace

bool FuzzStorePops(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFF) {
        return false;
    }
    const size_t program = data[0] < size ? data[0] : size - 1;
    const uint8_t* ops = data + 1;
    // The image in a block of its own size, so that a read past it is caught.
    const size_t imageSize = size - 1 - program;
    std::unique_ptr<uint8_t[]> image(new uint8_t[imageSize ? imageSize : 1]);
    if (imageSize) {
        memcpy(image.get(), ops + program, imageSize);
    }
    qvStore store;
    store.set_external_buffer(imageSize ? image.get() : nullptr, static_cast<int>(imageSize));
    for (size_t i = 0; i < program; ++i) {
        const bool failed = store.has_error() != 0;
        FUZZ_CHECK(Pop(store, ops[i] % kPopKinds, failed), "a pop answered something after a failure");
        FUZZ_CHECK(store.position >= 0 && store.position <= store.size + 2, "the cursor left the image");
    }
    return store.has_error() == 0;
}

void SeedStorePops(FuzzSeeds& out) {
    qvStore store;
    store.begin_write(0x1234);
    store.push_byte(1);
    store.push_short(-2);
    store.push_ushort(3);
    store.push_int(-4);
    store.push_uint(5);
    store.push_float(6.5f);
    store.push_double(7.25);
    store.push_longlong(-8);
    store.push_ulong(9);
    store.push_string("ten");
    store.push_buffer("eleven", 6);
    store.push_buffer("twelve", 6);
    store.push_string("thirteen");
    qvStore inner;
    inner.begin_write(0xBEEF);
    inner.push_uint(14);
    for (int i = 0; i < 5; ++i) {
        store.push_object(inner);
    }
    store.push_ulonglong(19);
    const uint8_t program[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    FuzzBytes bytes;
    bytes.push_back(static_cast<uint8_t>(sizeof program));
    bytes.insert(bytes.end(), program, program + sizeof program);
    bytes.insert(bytes.end(), store.data, store.data + store.size);
    out.push_back({"every_kind", bytes});
    store.rewind();
}
