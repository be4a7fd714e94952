/*
 * Keeps track of which peer ips belong to which proxy connection, in a fixed table scanned from
 * the start. Removal and lookup share one search, so they agree on what matches. A peer added
 * twice stays present until it has been removed twice.
 */
#include "qvNet/qvNetProxyPeers.h"

namespace {

struct Entry {
    qvNetClient address{0u, 0};
    const void* connection = nullptr;
};

Entry* Table() {
    static Entry entries[kProxyPeers];
    return entries;
}

int FindPeer(const void* connection, uint32_t ip) {
    // A freed entry holds ip 0 and a null connection, so without this test a search for that pair
    // would return a free slot.
    if (ip == 0) {
        return -1;
    }
    Entry* entries = Table();
    for (int i = 0; i < kProxyPeers; ++i) {
        if (entries[i].connection == connection && entries[i].address.ip == ip) {
            return i;
        }
    }
    return -1;
}

}  // namespace

bool qvNetProxyPeers::AddPeer(const void* connection, const qvNetClient& address) {
    Entry* entries = Table();
    for (int i = 0; i < kProxyPeers; ++i) {
        if (entries[i].address.ip == 0) {
            entries[i].address.CopyFrom(address);
            entries[i].connection = connection;
            return true;
        }
    }
    return false;
}

bool qvNetProxyPeers::RemovePeer(const void* connection, const qvNetClient& address) {
    const int found = FindPeer(connection, address.ip);
    if (found < 0) {
        return false;
    }
    Entry& entry = Table()[found];
    // The zero ip is what frees the entry; protocol and extra data stay until AddPeer copies a new
    // address over them.
    entry.address.ip = 0;
    entry.address.port = 0;
    entry.connection = nullptr;
    return true;
}

bool qvNetProxyPeers::HasPeer(const void* connection, const qvNetClient& address) {
    return FindPeer(connection, address.ip) >= 0;
}

int qvNetProxyPeers::Count() {
    int used = 0;
    Entry* entries = Table();
    for (int i = 0; i < kProxyPeers; ++i) {
        used += entries[i].address.ip != 0 ? 1 : 0;
    }
    return used;
}

void qvNetProxyPeers::Reset() {
    Entry* entries = Table();
    for (int i = 0; i < kProxyPeers; ++i) {
        entries[i] = Entry{};
    }
}
