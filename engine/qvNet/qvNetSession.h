#pragma once
// The session descriptions that travel between the game, the game master and peers: the plain
// session, its free-ride form and the member record. Each is an object whose store id is the id of
// its descriptor text; the wire form is the fields in the order below, whatever the text says.

#include <cstdint>

#include "qvNet/qvNetClient.h"
#include "qvStore/qvStore.h"

constexpr int kSessionNameBytes = 32;       // a session's name and game name: 31 characters kept
constexpr int kSessionClientNameBytes = 16;  // a member's name: 15 characters kept
constexpr int kSessionFreeRideDataBytes = 128;
constexpr uint16_t kSessionAttachedMarkId = 0x4321;  // the attached object the game-master facade sends

class qvNetSession {
public:
    qvNetSession() = default;
    virtual ~qvNetSession() = default;
    qvNetSession(const qvNetSession&) = delete;
    qvNetSession& operator=(const qvNetSession&) = delete;

    // The description's image into its own store (GetStore), ended and ready to push as an object.
    virtual int Serialize();
    // Reads an image (its id first); -1 for another id, a truncated image or an empty name, the
    // description then unchanged.
    virtual int Unserialize(qvStore& image);
    virtual qvStore& GetStore() { return store; }

    // Copies the fields and the attached object of another description of the same kind.
    void CopyFields(const qvNetSession& other);
    void SetName(const char* text);
    void SetGameName(const char* text);
    uint64_t Key() const { return (static_cast<uint64_t>(keyHigh) << 32) | keyLow; }
    void SetKey(uint64_t key) {
        keyHigh = static_cast<uint32_t>(key >> 32);
        keyLow = static_cast<uint32_t>(key);
    }
    // The attached object becomes a store holding only the given id.
    void SetAttachedMark(uint16_t id);
    bool IsValid() const { return name[0] != 0 && gameName[0] != 0; }

    uint32_t keyHigh = 0;
    uint32_t keyLow = 0;
    uint32_t ownerIp = 0;
    uint32_t ownerPort = 0;
    uint32_t value = 0;
    char name[kSessionNameBytes] = {};
    char gameName[kSessionNameBytes] = {};
    uint8_t users = 0;
    uint8_t maxUsers = 0;
    uint32_t stateValue = 0;
    int32_t values[4] = {};
    qvStoreDatagram attached;  // the optional attached object: written only when not empty

protected:
    // The attached object, when data remains in the image; false when one is there but unreadable.
    bool PopAttached(qvStore& image, qvStoreDatagram& into);
    static bool PopName(qvStore& image, char* field);

    qvStoreDatagram store;  // the serialised image
};

class qvNetSessionFreeRide : public qvNetSession {
public:
    int Serialize() override;
    int Unserialize(qvStore& image) override;
    void CopyFreeRide(const qvNetSessionFreeRide& other);

    uint32_t gameId = 0;  // the number the game master gives the session
    uint8_t level = 0;
    float area[4] = {};  // x0, z0, x1, z1: the rectangle the session covers
    uint8_t data[kSessionFreeRideDataBytes] = {};
};

// One member of a session: a store over its own block, holding its own image.
class qvNetSessionClient : public qvStoreFixed<128> {
public:
    qvNetSessionClient() = default;
    // Its image into itself; 0, -1 when it does not fit.
    virtual int Serialize();
    // Reads its own image; -1 for another id, a truncated image or extra data over 44 bytes (the
    // record then unchanged).
    virtual int Unserialize();
    // The next object of the given store into this record, then Unserialize.
    int PopFrom(qvStore& from);
    void SetName(const char* text);

    char name[kSessionClientNameBytes] = {};
    uint8_t kind = 0;
    uint32_t values[4] = {};
    qvNetClient address;
};
