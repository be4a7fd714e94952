#pragma once
// The serialisation buffer of messages: a big-endian 16-bit id followed by the values pushed after
// it, no padding and no tags. The error flag is sticky: once set, pushes do nothing and pops answer
// 0 or none, so a reader pops a whole message and tests once at the end.
//
// Strings, buffers and objects carry an unsigned 16-bit length before their bytes; an object is the
// whole image of another store, its own id first. A value that does not fit the bytes left fails like
// a pop at the end: nothing is ever read past `size`.

#include <bit>
#include <cstdint>
#include <cstring>

constexpr uint8_t kStoreError = 255;          // the error flag's value once an operation failed
constexpr int kStoreGrowth = 512;             // extra bytes when an owned buffer grows
constexpr uint32_t kStoreBigLength = 32765;   // longer strings, buffers and objects are read with a warning
constexpr uint32_t kStoreMaxLength = 0xFFFF;  // the most a 16-bit length can tell
constexpr int kStoreDatagramBytes = 1400;     // one datagram: every receive and action store
constexpr int kStoreSmallBytes = 256;

// The network protocol version, sent with the server messages; every address copies it when built.
extern uint16_t g_qvNetProtocolVersion;

// The process-wide byte order of stored values: unset until start-up or the first store, then
// big-endian for good.
enum qvStoreByteOrder : int32_t {
    kStoreByteOrderUnset = 0,
    kStoreByteOrderBigEndian = 1,
};
qvStoreByteOrder qvStoreGetByteOrder();
// Start-up's part: chooses big-endian (the only order there is).
void qvStoreStartup();

class qvStore {
public:
    qvStore();
    virtual ~qvStore();
    qvStore(const qvStore&) = delete;
    qvStore& operator=(const qvStore&) = delete;

    // Frees an owned buffer (an external one is kept); id, size and position 0, error cleared.
    virtual void clear();
    // The image in one piece, nothing else; 0, or -1 when the file cannot be written whole.
    virtual int save_to_file(const char* path);
    // Into an empty store, then begin_read; -1 (the store cleared) for a missing, unreadable or short
    // file, or one without a whole id.
    virtual int load_from_file(const char* path);
    // position 0, error cleared, id from the first two bytes (0 without them), then position 2.
    virtual int begin_read();
    // A new message: the id is written high byte first; size and position become 2.
    virtual void begin_write(uint16_t id);
    virtual void begin_write_name(const char* text);  // the id of the descriptor text
    virtual void push_byte(uint8_t value);
    virtual void push_short(int16_t value);
    virtual void push_ushort(uint16_t value);
    virtual void push_int(int32_t value);
    virtual void push_uint(uint32_t value);
    virtual void push_string(const char* text);  // 16-bit length, then the bytes without terminator
    // 16-bit length, then the bytes. More than 65535 bytes (or a negative count) cannot be told by
    // the length: the push fails and writes nothing.
    virtual void push_buffer(const void* bytes, int n);
    // The other store's whole image (its id first) as a buffer; the same 65535-byte bound.
    virtual void push_object(const qvStore& other);
    virtual void push_long(int32_t value);  // 4 bytes, as the wire's "long"
    virtual void push_ulong(uint32_t value);
    virtual void push_longlong(int64_t value);
    virtual void push_ulonglong(uint64_t value);
    virtual void push_float(float value);  // the IEEE single bits, high byte first
    virtual void push_double(double value);
    virtual void end() {}
    virtual bool can_read() const;  // no error and data left
    virtual int rewind();           // begin_read_id of the store's own id
    // Rewinds and reads the leading id; 0 when it is expected, else -1 with the error flag set (the id
    // read is kept).
    virtual int begin_read_id(uint16_t expected);
    virtual int begin_read_name(const char* text);
    virtual uint8_t pop_byte();
    virtual int16_t pop_short();
    virtual uint16_t pop_ushort();
    virtual int32_t pop_int();
    virtual uint32_t pop_uint();
    virtual float pop_float();
    virtual double pop_double();
    // A new text from the engine heap (qvMemFree), cut at an inner zero; a zero length gives a new
    // empty text. None on failure. The length read goes to *length when given.
    virtual char* pop_string(int* length);
    // New bytes from the engine heap (qvMemFree); none for a zero length or a failure.
    virtual uint8_t* pop_buffer(int* length);
    // Copies at most max bytes, skips the rest and returns the bytes copied.
    virtual int pop_buffer_noalloc(void* dest, int max);
    // Copies at most max bytes of the string as a text and terminates it (dest holds max + 1 bytes);
    // skips the rest of the string and returns the bytes kept.
    virtual int pop_string_noalloc(char* dest, int max);
    // The object's image into the target (cleared first), which then begins reading; 0, or -1 when
    // the target cannot hold it or the object is shorter than its id. A zero length leaves the target.
    virtual int pop_buffer_into_store(qvStore& target);
    // pop_buffer_into_store, then the target's id popped: the target, ready to pop the values; none
    // on failure.
    virtual qvStore* pop_object(qvStore& target);
    virtual qvStore* pop_object_alloc();  // a new store the caller deletes; none on failure
    // Into the target's buffer when it has the room (else the object is skipped): the target, ready
    // to read; none on failure.
    virtual qvStore* pop_object_noalloc(qvStore& target);
    // A new store (the caller deletes it) looking at the object's bytes inside this one, nothing
    // copied: it must not outlive this store.
    virtual qvStore* pop_object_view();
    virtual int32_t pop_long();
    virtual uint32_t pop_ulong();
    virtual int64_t pop_longlong();
    virtual uint64_t pop_ulonglong();
    virtual int has_error() const { return error == kStoreError ? -1 : 0; }

    // Makes room for n more bytes at the position and adds n to size; -1 with the error flag set
    // when an external buffer is too small (it holds capacity - 1 bytes) or memory runs out.
    int reserve_buffer(int n);
    // Reads a caller's image in place; the store never grows or frees it.
    void set_external_buffer(void* buffer, int n);
    void set_position(int p);  // within the image; refused (error flag) outside it
    void seek_end() { position = size; }
    // The other store's image, size, position, error and id. An external buffer takes at most its
    // capacity minus one bytes (an owned one grows); a cut copy sets the error.
    void CopyFrom(const qvStore& other);

    uint16_t id = 0;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t position = 0;
    uint8_t error = 0;
    uint8_t* data = nullptr;
    bool external = false;

private:
    void PushBytes(const uint8_t* bytes, int count);
    // The general path of a fixed-size value (host order): grows, fails and logs.
    [[gnu::noinline]] void PushSlow(uint64_t value, int count);
    // The fixed-size values: written or read whole in one step when the room or the bytes are there,
    // else through the general path that grows, fails and logs.
    template <typename T>
    void PushValue(T value);
    template <typename T>
    T PopValue(const char* operation, int line);
    bool HasRoom(int n) const;  // reserve_buffer(n) would succeed without growing
    // Sets the error and logs the failed operation with its place.
    [[gnu::noinline, gnu::cold]] void Failed(const char* operation, const char* file, int line);
    void PushCounted(const uint8_t* bytes, int n);
    // The next count bytes of the image, or null after flagging and logging the failed pop.
    const uint8_t* Take(int count, const char* operation, int line);
    // A 16-bit length and its bytes (warned about when big); null with n = 0 for an empty one, null
    // with the pop failed when the bytes run past the image. `object` also refuses 1 byte (no id).
    const uint8_t* TakeCounted(int* n, const char* operation, int line, bool object);
    int IntoStore(qvStore& target, const char* operation);
    void Fail(const char* operation, int line);
    void FreeOwned();
};

// A store over an inline buffer of its own: never grows, never frees.
template <int Bytes>
class qvStoreFixed : public qvStore {
public:
    qvStoreFixed() {
        set_external_buffer(inline_, Bytes);
        clear();
    }

private:
    uint8_t inline_[Bytes] = {};
};

// One datagram's store: every transport's receive store and every action's stores.
class qvStoreDatagram : public qvStoreFixed<kStoreDatagramBytes> {};
class qvStoreSmall : public qvStoreFixed<kStoreSmallBytes> {};

// The fixed-size values, inline: a caller whose store has no other implementation of these slots in
// sight gets the common case (room or bytes there: one swap, one copy) without a call. A value's
// bytes in the stored order (big-endian) and back:
inline uint8_t qvStoreSwapToBig(uint8_t value) { return value; }
inline uint16_t qvStoreSwapToBig(uint16_t value) {
    return std::endian::native == std::endian::little ? __builtin_bswap16(value) : value;
}
inline uint32_t qvStoreSwapToBig(uint32_t value) {
    return std::endian::native == std::endian::little ? __builtin_bswap32(value) : value;
}
inline uint64_t qvStoreSwapToBig(uint64_t value) {
    return std::endian::native == std::endian::little ? __builtin_bswap64(value) : value;
}

inline bool qvStore::HasRoom(int n) const {
    if (external) {
        return static_cast<int64_t>(position) + n < capacity && static_cast<int64_t>(size) + n <= capacity;
    }
    return data && static_cast<int64_t>(size) + n <= capacity;
}

template <typename T>
inline void qvStore::PushValue(T value) {
    const T big = qvStoreSwapToBig(value);
    if (error != kStoreError && HasRoom(static_cast<int>(sizeof big))) [[likely]] {
        memcpy(data + position, &big, sizeof big);
        position += static_cast<int32_t>(sizeof big);
        size += static_cast<int32_t>(sizeof big);
        return;
    }
    PushSlow(value, static_cast<int>(sizeof value));
}

template <typename T>
inline T qvStore::PopValue(const char* operation, int line) {
    T big;
    if (error == 0 && position >= 0 && static_cast<int64_t>(position) + static_cast<int64_t>(sizeof big) <= size)
        [[likely]] {
        memcpy(&big, data + position, sizeof big);
        position += static_cast<int32_t>(sizeof big);
        return qvStoreSwapToBig(big);
    }
    Failed(operation, __FILE__, line);  // a value running past the image, or a store in error
    return 0;
}

inline void qvStore::push_byte(uint8_t value) { PushValue(value); }
inline void qvStore::push_short(int16_t value) { PushValue(static_cast<uint16_t>(value)); }
inline void qvStore::push_ushort(uint16_t value) { PushValue(value); }
inline void qvStore::push_int(int32_t value) { PushValue(static_cast<uint32_t>(value)); }
inline void qvStore::push_uint(uint32_t value) { PushValue(value); }
inline void qvStore::push_long(int32_t value) { PushValue(static_cast<uint32_t>(value)); }
inline void qvStore::push_ulong(uint32_t value) { PushValue(value); }
inline void qvStore::push_longlong(int64_t value) { PushValue(static_cast<uint64_t>(value)); }
inline void qvStore::push_ulonglong(uint64_t value) { PushValue(value); }
inline void qvStore::push_float(float value) { PushValue(std::bit_cast<uint32_t>(value)); }
inline void qvStore::push_double(double value) { PushValue(std::bit_cast<uint64_t>(value)); }

inline uint8_t qvStore::pop_byte() { return PopValue<uint8_t>("pop_byte", __LINE__); }
inline int16_t qvStore::pop_short() { return static_cast<int16_t>(PopValue<uint16_t>("pop_short", __LINE__)); }
inline uint16_t qvStore::pop_ushort() { return PopValue<uint16_t>("pop_ushort", __LINE__); }
inline int32_t qvStore::pop_int() { return static_cast<int32_t>(PopValue<uint32_t>("pop_int", __LINE__)); }
inline uint32_t qvStore::pop_uint() { return PopValue<uint32_t>("pop_uint", __LINE__); }
inline int32_t qvStore::pop_long() { return static_cast<int32_t>(PopValue<uint32_t>("pop_long", __LINE__)); }
inline uint32_t qvStore::pop_ulong() { return PopValue<uint32_t>("pop_ulong", __LINE__); }
inline int64_t qvStore::pop_longlong() { return static_cast<int64_t>(PopValue<uint64_t>("pop_longlong", __LINE__)); }
inline uint64_t qvStore::pop_ulonglong() { return PopValue<uint64_t>("pop_ulonglong", __LINE__); }
inline float qvStore::pop_float() { return std::bit_cast<float>(PopValue<uint32_t>("pop_float", __LINE__)); }
inline double qvStore::pop_double() { return std::bit_cast<double>(PopValue<uint64_t>("pop_double", __LINE__)); }

