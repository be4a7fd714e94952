/*
 * Packs a player's connection value and addresses into a store image and keeps that image in the
 * extra data of a qvNetClient. StoreInto builds on Serialize and ReadFrom on Unserialize, so the
 * push and pop sequences must keep the same order and widths. A failed read leaves the object as
 * it was.
 */
#include "p2p/CExtendedInfoGamespy.h"

#include <cstring>

#include "p2p/P2PGameActions.h"
#include "qvNet/qvNetClient.h"

void CExtendedInfoGamespy::Serialize(qvStore& store) const {
    store.begin_write(kP2PExtendedInfo.id);
    store.push_ulonglong(connection);
    store.push_uint(publicIp);
    store.push_ushort(publicPort);
    store.push_uint(privateIp);
    store.push_ushort(privatePort);
    store.end();
}

bool CExtendedInfoGamespy::Unserialize(qvStore& store) {
    if (store.begin_read_id(kP2PExtendedInfo.id) != 0) {
        return false;
    }
    const uint64_t readConnection = store.pop_ulonglong();
    const uint32_t readPublicIp = store.pop_uint();
    const uint16_t readPublicPort = store.pop_ushort();
    const uint32_t readPrivateIp = store.pop_uint();
    const uint16_t readPrivatePort = store.pop_ushort();
    if (store.has_error()) {
        return false;
    }
    // The fields are assigned only after every pop succeeded, so a truncated image cannot mix new
    // addresses with old ones.
    connection = readConnection;
    publicIp = readPublicIp;
    publicPort = readPublicPort;
    privateIp = readPrivateIp;
    privatePort = readPrivatePort;
    return true;
}

void CExtendedInfoGamespy::StoreInto(qvNetClient& address) const {
    qvStoreSmall image;
    Serialize(image);
    const int bytes = image.size < kNetClientExtraBytes ? image.size : kNetClientExtraBytes;
    // Clearing first keeps bytes of an earlier, longer image from staying behind the new one.
    memset(address.extra, 0, sizeof address.extra);
    memcpy(address.extra, image.data, static_cast<size_t>(bytes));
    address.extralength = bytes;
}

bool CExtendedInfoGamespy::ReadFrom(const qvNetClient& address) {
    if (address.extralength <= 0 || address.extralength > kNetClientExtraBytes) {
        return false;
    }
    uint8_t copy[kNetClientExtraBytes + 1] = {};
    memcpy(copy, address.extra, static_cast<size_t>(address.extralength));
    qvStore image;
    image.set_external_buffer(copy, static_cast<int>(sizeof copy));
    // The image's size is the stored length, not the larger capacity of the copy.
    image.size = address.extralength;
    return Unserialize(image);
}
