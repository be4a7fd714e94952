/*
 * Packs values into a byte image that opens with a 16-bit id, and unpacks them again in the same
 * order. Writing goes from begin_write through the pushes, reading from one of the begin_read
 * calls through the pops; both move the one cursor, position, while size marks the end of the
 * image. A failure sets error, after which further pushes and pops do nothing until a begin call
 * or clear resets it. The bytes lie either in a heap buffer the store owns and grows, or in a
 * caller's buffer that it neither grows nor frees.
 */
#include "qvStore/qvStore.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/NetLog.h"
#include "qvStore/qvStoreCRC.h"

uint16_t g_qvNetProtocolVersion = 1;

namespace {

qvStoreByteOrder g_byteOrder = kStoreByteOrderUnset;

// The first byte is the most significant: 0x12 0x34 gives 0x1234. The result holds four bytes at
// most.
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

qvStoreByteOrder qvStoreGetByteOrder() { return g_byteOrder; }

void qvStoreStartup() { g_byteOrder = kStoreByteOrderBigEndian; }

// The CRC table is built at compile time; the first store only fixes the byte order.
qvStore::qvStore() { qvStoreStartup(); }

qvStore::~qvStore() { FreeOwned(); }

// A caller's buffer stays attached with its capacity, so an external store can be written again
// after clear().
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

// Also revives a failed store, since the error is reset. The id is not checked against anything
// here; begin_read_id does that.
int qvStore::begin_read() {
    position = 0;
    error = 0;
    id = size >= 2 && data ? static_cast<uint16_t>(ReadBigEndian(data, 2)) : 0;
    // An image shorter than its id leaves the cursor at its end: nothing reads, and a push that
    // follows writes inside the buffer (the room test counts from the size).
    position = size >= 2 ? 2 : (size > 0 ? size : 0);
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
    // Replaces the size that reserve_buffer has just raised by 4. Only the id counts as image so
    // far; the other two bytes are spare room for the first push.
    size = 2;
}

// Adds n to size as well as making room, so a caller must write exactly n bytes at position and
// then advance it. Room is counted from size, which keeps such a write inside the buffer as long
// as position has not passed size.
int qvStore::reserve_buffer(int n) {
    if (n < 0) {
        error = kStoreError;
        return -1;
    }
    if (external) {
        // The first test keeps the last byte of a caller's buffer unused: with capacity 10 and
        // position 2, a push of 7 bytes fits and one of 8 is refused. The second refuses pushes
        // right after set_external_buffer, where size equals capacity, until begin_write resets
        // it.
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
    // The first allocation is exactly n bytes; later ones add kStoreGrowth so that small pushes do
    // not each reallocate. The sum is taken in 64 bits, so a total above INT_MAX is seen and ends
    // in the failure branch, which drops the image.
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
        // size still has its old value here, so just the existing image is copied; it may be
        // raised only afterwards.
        memcpy(grown, data, static_cast<size_t>(size));
        qvMemFree(data);
    }
    data = grown;
    capacity = static_cast<int32_t>(wanted);
    size += n;
    return 0;
}

void qvStore::set_external_buffer(void* buffer, int n) {
    // Must run while external still has its old value: that is how an owned buffer gets freed and
    // an earlier caller's buffer is left alone. The new buffer has to outlive its use by this
    // store.
    clear();
    data = static_cast<uint8_t*>(buffer);
    capacity = buffer && n > 0 ? n : 0;
    size = capacity;
    external = true;
    begin_read();
}

void qvStore::set_position(int p) {
    // A position equal to size is allowed and means the end of the image. A refused one leaves the
    // cursor where it was.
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
    if (count > 0) {
        memcpy(data + position, bytes, static_cast<size_t>(count));
        position += count;
    }
}

// Lays out the low count bytes, most significant first: 0x0102 with a count of 4 becomes 00 00 01
// 02. count may not exceed the 8 bytes of the local array.
void qvStore::PushSlow(uint64_t value, int count) {
    uint8_t bytes[8];
    for (int i = count - 1; i >= 0; --i) {
        bytes[i] = static_cast<uint8_t>(value & 0xFFu);
        value >>= 8;
    }
    PushBytes(bytes, count);
}

// The id is a checksum of the name, so the reader must pass the same text to begin_read_name.
void qvStore::begin_write_name(const char* text) { begin_write(qvStoreCRC16Str(text)); }

// The length has 16 bits: a longer text is cut to 65535 bytes so the image stays readable.
void qvStore::push_string(const char* text) {
    if (error == kStoreError) {
        return;
    }
    // A null text is stored like an empty one, as a length of 0. The terminator is not stored; the
    // string pops add it again.
    const size_t length = text ? strlen(text) : 0;
    if (length > kStoreMaxLength) {
        NetLogPrintf("**WARNING** qvStore::push_string too BIG = %lu, cut to 65535\n", static_cast<unsigned long>(length));
    }
    const uint16_t kept = static_cast<uint16_t>(length > kStoreMaxLength ? kStoreMaxLength : length);
    PushCounted(reinterpret_cast<const uint8_t*>(text), kept);
}

// The length and its bytes go in together or not at all: a store too small for them keeps no
// dangling length that a reader would take for the start of a value.
void qvStore::PushCounted(const uint8_t* bytes, int n) {
    if (error == kStoreError || reserve_buffer(2 + n) < 0) {
        return;
    }
    // The length goes first, high byte first: for 300 bytes it is 0x01 0x2C, and position moves on
    // by 302.
    data[position] = static_cast<uint8_t>(n >> 8);
    data[position + 1] = static_cast<uint8_t>(n);
    if (n > 0) {
        memcpy(data + position + 2, bytes, static_cast<size_t>(n));
    }
    position += 2 + n;
}

// A wrapped length would make the reader take the wrong bytes: such a push fails whole, before its
// length is written.
void qvStore::push_buffer(const void* bytes, int n) {
    if (error == kStoreError) {
        return;
    }
    if (n < 0 || static_cast<uint32_t>(n) > kStoreMaxLength || (n > 0 && !bytes)) {
        NetLogPrintf("**WARNING** qvStore::push_buffer refused %d bytes (at most %u)\n", n, kStoreMaxLength);
        error = kStoreError;
        return;
    }
    PushCounted(static_cast<const uint8_t*>(bytes), n);
}

// Nests the whole image of the other store, its id included and regardless of its cursor, behind a
// 16-bit length.
void qvStore::push_object(const qvStore& other) {
    if (error == kStoreError) {
        return;
    }
    if (other.size < 0 || static_cast<uint32_t>(other.size) > kStoreMaxLength || (other.size > 0 && !other.data)) {
        NetLogPrintf("**WARNING** qvStore::push_object refused %d bytes (at most %u)\n", other.size, kStoreMaxLength);
        error = kStoreError;
        return;
    }
    PushCounted(other.data, other.size);
}

bool qvStore::can_read() const { return error == 0 && position < size; }

// Compares the image with the id held in the store, so it fails if those two bytes have changed
// since.
int qvStore::rewind() { return begin_read_id(id); }

int qvStore::begin_read_id(uint16_t expected) {
    // Reset before can_read() is asked, as an old error or a cursor at the end would make it
    // refuse a good image.
    error = 0;
    position = 0;
    if (!can_read() || size < 2 || !data) {
        error = kStoreError;
        return -1;
    }
    // The id is taken over even when it does not match, so a later rewind() compares with the id
    // found in the image.
    id = static_cast<uint16_t>(ReadBigEndian(data, 2));
    if (id != expected) {
        error = kStoreError;
        return -1;
    }
    position = 2;
    return 0;
}

int qvStore::begin_read_name(const char* text) { return begin_read_id(qvStoreCRC16Str(text)); }

void qvStore::Fail(const char* operation, int line) { Failed(operation, __FILE__, line); }

void qvStore::Failed(const char* operation, const char* file, int line) {
    error = kStoreError;
    NetLogPrintf("%s()=>file %s line:%d", operation, file, line);
}

// A value running past the image's end fails like a pop at the end: nothing is read beyond size.
const uint8_t* qvStore::Take(int count, const char* operation, int line) {
    // The end itself is within reach: with size 10 and position 8, two bytes can be taken and
    // three fail. A failed take does not move the cursor. The pointer handed out goes straight
    // into the image and is lost once a push reallocates the buffer or clear() frees it.
    if (!can_read() || count < 0 || position < 0 || static_cast<int64_t>(position) + count > size) {
        Fail(operation, line);
        return nullptr;
    }
    const uint8_t* at = data + position;
    position += count;
    return at;
}

// Null has two meanings that callers separate with has_error(): a value of length 0, whose two
// length bytes are consumed, or a failure. Above kStoreBigLength the value is only logged and
// still read. An object must have at least the two bytes of its id, so a length of 1 fails.
const uint8_t* qvStore::TakeCounted(int* n, const char* operation, int line, bool object) {
    *n = 0;
    const uint8_t* lengthBytes = Take(2, operation, line);
    if (!lengthBytes) {
        return nullptr;
    }
    const int length = static_cast<int>(ReadBigEndian(lengthBytes, 2));
    if (length == 0) {
        return nullptr;
    }
    if (static_cast<uint32_t>(length) > kStoreBigLength) {
        NetLogPrintf("**WARNING** qvStore::%s too BIG = %lu\n", operation, static_cast<unsigned long>(length));
    }
    if (object && length < 2) {
        Fail(operation, line);
        return nullptr;
    }
    const uint8_t* bytes = Take(length, operation, line);
    if (bytes) {
        *n = length;
    }
    return bytes;
}

char* qvStore::pop_string(int* length) {
    if (length) {
        *length = 0;
    }
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_string", __LINE__, false);
    // Null without an error is an empty string, which still yields an allocated text of one zero
    // byte. The caller owns the text.
    if (!bytes && has_error()) {
        return nullptr;
    }
    char* text = static_cast<char*>(qvMemAlloc(static_cast<size_t>(n) + 1));
    if (!text) {
        error = kStoreError;
        return nullptr;
    }
    if (n > 0) {
        // Copying stops at a zero byte inside the value and the rest is filled with zeros, so the
        // length answered can be greater than strlen(text).
        strncpy(text, reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    }
    text[n] = '\0';
    if (length) {
        *length = n;
    }
    return text;
}

// An allocation failure answers none but leaves the store sound: the buffer is skipped.
uint8_t* qvStore::pop_buffer(int* length) {
    if (length) {
        *length = 0;
    }
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_buffer", __LINE__, false);
    // An empty buffer and a failed read both answer null here; only has_error() tells them apart.
    if (!bytes) {
        return nullptr;
    }
    uint8_t* copy = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(n)));
    if (!copy) {
        return nullptr;
    }
    memcpy(copy, bytes, static_cast<size_t>(n));
    if (length) {
        *length = n;
    }
    return copy;
}

int qvStore::pop_buffer_noalloc(void* dest, int max) {
    if ((!dest && max > 0) || max < 0) {
        Fail("pop_buffer_noalloc", __LINE__);
        return 0;
    }
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_buffer_noalloc", __LINE__, false);
    if (!bytes) {
        return 0;
    }
    // What does not fit is dropped, yet the cursor has already passed the whole value: with 10
    // bytes stored and max 4, four are copied and the next pop starts after the tenth.
    const int kept = n < max ? n : max;
    memcpy(dest, bytes, static_cast<size_t>(kept));
    return kept;
}

// dest needs max + 1 bytes, because the terminator may land at dest[max]. An empty string clears
// all of them, while a failed read sets only the first.
int qvStore::pop_string_noalloc(char* dest, int max) {
    if (!dest || max < 0) {
        Fail("pop_string_noalloc", __LINE__);
        return 0;
    }
    dest[0] = '\0';
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_string_noalloc", __LINE__, false);
    if (!bytes) {
        if (!has_error()) {
            memset(dest, 0, static_cast<size_t>(max) + 1);
        }
        return 0;
    }
    const int kept = n < max ? n : max;
    strncpy(dest, reinterpret_cast<const char*>(bytes), static_cast<size_t>(kept));
    dest[kept] = '\0';
    return kept;
}

// The object is skipped whole even when the target refuses it, so the values after it still read.
int qvStore::pop_buffer_into_store(qvStore& target) { return IntoStore(target, "pop_buffer_into_store"); }

int qvStore::IntoStore(qvStore& target, const char* operation) {
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, operation, __LINE__, true);
    if (!bytes) {
        // An empty object counts as success and leaves the target as it was.
        return has_error() ? -1 : 0;
    }
    // Clearing the target would free the very bytes about to be copied.
    if (&target == this) {
        return -1;
    }
    target.clear();
    // After clear() the cursor is 0, so this sets size to n. A target on a caller's buffer needs
    // more than n bytes of capacity.
    if (target.reserve_buffer(n) < 0) {
        return -1;
    }
    memcpy(target.data, bytes, static_cast<size_t>(n));
    target.begin_read();
    return 0;
}

qvStore* qvStore::pop_object(qvStore& target) {
    if (IntoStore(target, "pop_object") < 0) {
        return nullptr;
    }
    // The id is read as an ordinary value from position 0, which leaves the cursor behind it.
    target.error = 0;
    target.position = 0;
    target.id = target.pop_ushort();
    return &target;
}

// The new store has its own copy and belongs to the caller. Running out of memory answers null
// without setting this store's error, and the object is skipped.
qvStore* qvStore::pop_object_alloc() {
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_object_alloc", __LINE__, true);
    if (!bytes) {
        return nullptr;
    }
    qvStore* store = new (std::nothrow) qvStore;
    if (!store) {
        return nullptr;
    }
    if (store->reserve_buffer(n) < 0) {
        delete store;
        return nullptr;
    }
    memcpy(store->data, bytes, static_cast<size_t>(n));
    store->begin_read();
    return store;
}

qvStore* qvStore::pop_object_noalloc(qvStore& target) {
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_object_noalloc", __LINE__, true);
    // The target keeps its buffer, which may be filled to the last byte here. When it is refused,
    // its image stays unchanged and the object has still been passed over in this store.
    if (!bytes || &target == this || target.capacity < n || !target.data) {
        return nullptr;
    }
    memcpy(target.data, bytes, static_cast<size_t>(n));
    target.size = n;
    target.begin_read();
    return &target;
}

// The view shares bytes with this store instead of copying them: it must not be used after this
// image is freed or reallocated, and writing to it changes this image. The caller deletes the
// view.
qvStore* qvStore::pop_object_view() {
    int n = 0;
    const uint8_t* bytes = TakeCounted(&n, "pop_object_view", __LINE__, true);
    if (!bytes) {
        return nullptr;
    }
    qvStore* view = new (std::nothrow) qvStore;
    if (view) {
        view->set_external_buffer(const_cast<uint8_t*>(bytes), n);
    }
    return view;
}

void qvStore::CopyFrom(const qvStore& other) {
    if (&other == this) {
        return;
    }
    int wanted = other.data && other.size > 0 ? other.size : 0;
    int copied = wanted;
    if (external) {
        // As with pushes, the last byte of a caller's buffer stays unused: 20 bytes copied into a
        // capacity of 16 are cut to 15.
        const int room = capacity > 0 ? capacity - 1 : 0;
        copied = wanted < room ? wanted : room;
    } else if (wanted > capacity) {
        // Grown fresh: nothing of the old image is kept.
        qvMemFree(data);
        data = static_cast<uint8_t*>(qvMemAlloc(static_cast<size_t>(wanted)));
        // Without memory nothing is copied, and the comparison at the end turns that into an
        // error.
        capacity = data ? wanted : 0;
        copied = data ? wanted : 0;
    }
    if (copied > 0) {
        memcpy(data, other.data, static_cast<size_t>(copied));
    }
    size = copied;
    position = other.position < copied ? other.position : copied;
    error = other.error;
    id = other.id;
    if (copied < wanted) {
        NetLogPrintf("**WARNING** qvStore::CopyFrom cut %d bytes to %d\n", wanted, copied);
        // Set after the error of the other store was taken over, which would otherwise hide the
        // cut.
        error = kStoreError;
    }
}

int qvStore::save_to_file(const char* path) {
    FILE* file = path ? fopen(path, "wb") : nullptr;
    if (!file) {
        NetLogPrintf("**WARNING** qvStore::save_to_file(%s) cannot open\n", path ? path : "");
        return -1;
    }
    const size_t bytes = data && size > 0 ? static_cast<size_t>(size) : 0;
    const bool written = fwrite(data, 1, bytes, file) == bytes;
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool closed = fclose(file) == 0;
    if (!written || !closed) {
        NetLogPrintf("**WARNING** qvStore::save_to_file(%s) write failed\n", path);
        return -1;
    }
    return 0;
}

int qvStore::load_from_file(const char* path) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) {
        NetLogPrintf("**WARNING** qvStore::load_from_file(%s) cannot open\n", path ? path : "");
        return -1;
    }
    long length = -1;
    if (fseek(file, 0, SEEK_END) == 0) {
        length = ftell(file);
    }
    if (length < 0 || length > INT_MAX || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        NetLogPrintf("**WARNING** qvStore::load_from_file(%s) no length\n", path);
        return -1;
    }
    const int n = static_cast<int>(length);
    // Up to here a failure keeps the old image; from here on it is gone. The cursor is now 0, so
    // the file is read to the start of the buffer.
    clear();
    if (n < 2) {
        fclose(file);
        clear();
        NetLogPrintf("**WARNING** qvStore::load_from_file(%s) short file (%d bytes)\n", path, n);
        return -1;
    }
    if (reserve_buffer(n) < 0) {
        fclose(file);
        return -1;
    }
    const size_t read = fread(data + position, 1, static_cast<size_t>(n), file);
    fclose(file);
    if (read != static_cast<size_t>(n)) {
        clear();
        NetLogPrintf("**WARNING** qvStore::load_from_file(%s) short read\n", path);
        return -1;
    }
    begin_read();
    return 0;
}
