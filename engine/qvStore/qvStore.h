#pragma once
// The serialisation buffer of messages: a big-endian 16-bit id followed by the values pushed after
// it, no padding and no tags. The error flag is sticky: once set, pushes do nothing and pops answer
// 0 or an empty text, so a reader pops a whole message and tests once at the end.

#include <cstdint>

constexpr uint8_t kStoreError = 255;       // the error flag's value once an operation failed
constexpr int kStoreGrowth = 512;          // extra bytes when an owned buffer grows
constexpr uint32_t kStoreBigLength = 32765;  // longer strings are still read, with a warning

// The network protocol version, sent with the server messages; the configuration may change it.
extern uint16_t g_qvNetProtocolVersion;

class qvStore {
public:
    qvStore();
    virtual ~qvStore();
    qvStore(const qvStore&) = delete;
    qvStore& operator=(const qvStore&) = delete;

    // Frees an owned buffer (an external one is kept); id, size and position 0, error cleared.
    virtual void clear();
    // position 0, error cleared, id from the first two bytes (0 without them), then position 2.
    virtual int begin_read();
    // A new message: the id is written high byte first; size and position become 2.
    virtual void begin_write(uint16_t id);
    virtual void push_byte(uint8_t value);
    virtual void push_short(int16_t value);
    virtual void push_ushort(uint16_t value);
    virtual void push_int(int32_t value);
    virtual void push_uint(uint32_t value);
    virtual void push_string(const char* text);  // 16-bit length, then the bytes without terminator
    virtual void push_float(float value);        // the IEEE single bits, high byte first
    virtual void end() {}
    virtual bool can_read() const;  // no error and data left
    // Rewinds and reads the leading id; 0 when it is expected, else -1 with the error flag set.
    virtual int begin_read_id(uint16_t expected);
    virtual uint8_t pop_byte();
    virtual int16_t pop_short();
    virtual uint16_t pop_ushort();
    virtual int32_t pop_int();
    virtual uint32_t pop_uint();
    virtual float pop_float();
    // Copies at most max bytes of the string as a text and terminates it (dest holds max + 1 bytes);
    // skips the rest of the string and returns the bytes kept.
    virtual int pop_string_noalloc(char* dest, int max);
    virtual int has_error() const { return error == kStoreError ? -1 : 0; }

    // Makes room for n more bytes at the position and adds n to size; -1 with the error flag set
    // when an external buffer is too small (it holds capacity - 1 bytes) or memory runs out.
    int reserve_buffer(int n);
    // Reads a caller's image in place; the store never grows or frees it.
    void set_external_buffer(void* buffer, int n);
    void set_position(int p);  // within the image; refused (error flag) outside it

    uint16_t id = 0;
    int32_t size = 0;
    int32_t capacity = 0;
    int32_t position = 0;
    uint8_t error = 0;
    uint8_t* data = nullptr;
    bool external = false;

private:
    void PushBytes(const uint8_t* bytes, int count);
    // The next count bytes of the image, or null after flagging and logging the failed pop.
    const uint8_t* Take(int count, const char* operation, int line);
    void Fail(const char* operation, int line);
    void FreeOwned();
};
