#pragma once
// The proxy's peer table: one table for the whole process, of 64 entries, each an address and the proxy
// connection it belongs to (its transport). An entry whose ip is 0 is free. A peer is in the table for
// a connection when an entry holds that connection and an address of the same ip, that ip not being 0
// (ports are not compared). Main thread only, no lock.

#include <cstdint>

#include "qvNet/qvNetClient.h"

constexpr int kProxyPeers = 64;

class qvNetProxyPeers {
public:
    // The free entry of the lowest index takes the whole address and the connection; an address added
    // twice takes two entries. False (nothing added) when all 64 are in use.
    static bool AddPeer(const void* connection, const qvNetClient& address);
    // Frees the entry of the lowest index holding the connection and the address's ip; false when none.
    static bool RemovePeer(const void* connection, const qvNetClient& address);
    static bool HasPeer(const void* connection, const qvNetClient& address);
    static int Count();   // entries in use
    static void Reset();  // every entry free (at program start, and for tests)
};
