#include "qvStore/qvStore.h"

#include <climits>
#include <cstring>

#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/NetLog.h"

uint16_t g_qvNetProtocolVersion = 1;

namespace {

uint32_t ReadBigEndian(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | p[i];
    }
    return value;
}

void WriteBigEndian(uint8_t* p, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(value & 0xFFu);
        value >>= 8;
    }
}

}  // namespace

qvStore::qvStore() = default;

qvStore::~qvStore() { FreeOwned(); }

void qvStore::FreeOwned() {
    if (!external) {
        qvMemFree(data);
        data = nullptr;
        capacity = 0;
    }
}

void qvStore::clear() {
    FreeOwned();
    id = 0;
    size = 0;
    position = 0;
    error = 0;
}

int qvStore::begin_read() {
    position = 0;
    error = 0;
    id = size >= 2 && data ? static_cast<uint16_t>(ReadBigEndian(data, 2)) : 0;
    position = 2;
    return 0;
}

void qvStore::begin_write(uint16_t id_) {
    id = id_;
    position = 0;
    size = 0;
    error = 0;
    if (external) {
        // Too small for the id itself: the id is never written past the caller's buffer.
        if (!data || capacity < 2) {
            NetLogPrintf("**WARNING** qvStore::reserve_buffer  m_external_buffer too small (%d bytes)\n", capacity);
            error = kStoreError;
            return;
        }
    } else if (reserve_buffer(4) < 0) {
        return;
    }
    WriteBigEndian(data, id, 2);
    position = 2;
    size = 2;
}

int qvStore::reserve_buffer(int n) {
    if (n < 0) {
        error = kStoreError;
        return -1;
    }
    if (external) {
        if (static_cast<int64_t>(position) + n >= capacity || static_cast<int64_t>(size) + n > capacity) {
            NetLogPrintf("**WARNING** qvStore::reserve_buffer  m_external_buffer too small (%d bytes)\n", capacity);
            error = kStoreError;
            return -1;
        }
        size += n;
        return 0;
    }
    if (data && static_cast<int64_t>(size) + n <= capacity) {
        size += n;
        return 0;
    }
    const int64_t wanted = data ? static_cast<int64_t>(size) + n + kStoreGrowth : n;
    uint8_t* grown = wanted <= INT_MAX ? static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(wanted))) : nullptr;
    if (!grown) {
        NetLogPrintf("**WARNING** qvStore::reserve_buffer m_buffer == NULL");
        FreeOwned();
        size = 0;
        error = kStoreError;
        return -1;
    }
    if (data) {
        memcpy(grown, data, static_cast<size_t>(size));
        qvMemFree(data);
    }
    data = grown;
    capacity = static_cast<int32_t>(wanted);
    size += n;
    return 0;
}

void qvStore::set_external_buffer(void* buffer, int n) {
    clear();
    data = static_cast<uint8_t*>(buffer);
    capacity = buffer && n > 0 ? n : 0;
    size = capacity;
    external = true;
    begin_read();
}

void qvStore::set_position(int p) {
    if (p < 0 || p > size) {
        NetLogPrintf("**WARNING** qvStore::set_position %d outside the image (%d bytes)\n", p, size);
        error = kStoreError;
        return;
    }
    position = p;
}

void qvStore::PushBytes(const uint8_t* bytes, int count) {
    if (error == kStoreError || reserve_buffer(count) < 0) {
        return;
    }
    memcpy(data + position, bytes, static_cast<size_t>(count));
    position += count;
}

void qvStore::push_byte(uint8_t value) { PushBytes(&value, 1); }

void qvStore::push_short(int16_t value) { push_ushort(static_cast<uint16_t>(value)); }

void qvStore::push_ushort(uint16_t value) {
    uint8_t bytes[2];
    WriteBigEndian(bytes, value, 2);
    PushBytes(bytes, 2);
}

void qvStore::push_int(int32_t value) { push_uint(static_cast<uint32_t>(value)); }

void qvStore::push_uint(uint32_t value) {
    uint8_t bytes[4];
    WriteBigEndian(bytes, value, 4);
    PushBytes(bytes, 4);
}

void qvStore::push_float(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    push_uint(bits);
}

// The length has 16 bits: a longer text is cut to 65535 bytes so the image stays readable.
void qvStore::push_string(const char* text) {
    if (error == kStoreError) {
        return;
    }
    const size_t length = text ? strlen(text) : 0;
    if (length > 0xFFFF) {
        NetLogPrintf("**WARNING** qvStore::push_string too BIG = %lu, cut to 65535\n", static_cast<unsigned long>(length));
    }
    const uint16_t kept = static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length);
    push_ushort(kept);
    if (kept > 0) {
        PushBytes(reinterpret_cast<const uint8_t*>(text), kept);
    }
}

bool qvStore::can_read() const { return error == 0 && position < size; }

int qvStore::begin_read_id(uint16_t expected) {
    error = 0;
    position = 0;
    if (!can_read() || size < 2 || !data) {
        error = kStoreError;
        return -1;
    }
    id = static_cast<uint16_t>(ReadBigEndian(data, 2));
    if (id != expected) {
        error = kStoreError;
        return -1;
    }
    position = 2;
    return 0;
}

void qvStore::Fail(const char* operation, int line) {
    error = kStoreError;
    NetLogPrintf("%s()=>file %s line:%d", operation, __FILE__, line);
}

// A value running past the image's end fails like a pop at the end: nothing is read beyond size.
const uint8_t* qvStore::Take(int count, const char* operation, int line) {
    if (!can_read() || static_cast<int64_t>(position) + count > size) {
        Fail(operation, line);
        return nullptr;
    }
    const uint8_t* at = data + position;
    position += count;
    return at;
}

uint8_t qvStore::pop_byte() {
    const uint8_t* p = Take(1, "pop_byte", __LINE__);
    return p ? p[0] : 0;
}

int16_t qvStore::pop_short() {
    const uint8_t* p = Take(2, "pop_short", __LINE__);
    return p ? static_cast<int16_t>(ReadBigEndian(p, 2)) : 0;
}

uint16_t qvStore::pop_ushort() {
    const uint8_t* p = Take(2, "pop_ushort", __LINE__);
    return p ? static_cast<uint16_t>(ReadBigEndian(p, 2)) : 0;
}

int32_t qvStore::pop_int() {
    const uint8_t* p = Take(4, "pop_int", __LINE__);
    return p ? static_cast<int32_t>(ReadBigEndian(p, 4)) : 0;
}

uint32_t qvStore::pop_uint() {
    const uint8_t* p = Take(4, "pop_uint", __LINE__);
    return p ? ReadBigEndian(p, 4) : 0;
}

float qvStore::pop_float() {
    const uint8_t* p = Take(4, "pop_float", __LINE__);
    if (!p) {
        return 0.0f;
    }
    const uint32_t bits = ReadBigEndian(p, 4);
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

int qvStore::pop_string_noalloc(char* dest, int max) {
    if (!dest || max < 0) {
        Fail("pop_string_noalloc", __LINE__);
        return 0;
    }
    dest[0] = '\0';
    const uint8_t* lengthBytes = Take(2, "pop_string_noalloc", __LINE__);
    if (!lengthBytes) {
        return 0;
    }
    const int n = static_cast<int>(ReadBigEndian(lengthBytes, 2));
    if (n == 0) {
        memset(dest, 0, static_cast<size_t>(max) + 1);
        return 0;
    }
    if (static_cast<uint32_t>(n) > kStoreBigLength) {
        NetLogPrintf("**WARNING** qvStore::pop_string_noalloc too BIG = %lu\n", static_cast<unsigned long>(n));
    }
    const uint8_t* bytes = Take(n, "pop_string_noalloc", __LINE__);
    if (!bytes) {
        return 0;
    }
    const int kept = n < max ? n : max;
    strncpy(dest, reinterpret_cast<const char*>(bytes), static_cast<size_t>(kept));
    dest[kept] = '\0';
    return kept;
}
