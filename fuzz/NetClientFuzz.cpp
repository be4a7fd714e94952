// An address object read with qvNetClient::Unserialize: a refused image changes nothing; an accepted
// one serialises back to an image that reads the same address.

#include <cstring>

#include "FuzzHarness.h"
#include "FuzzStoreInput.h"
#include "qvNet/qvNetClient.h"
#include "qvStore/qvStore.h"

// Takes one input through a read, a write and a second read of an address, and seeds the corpus
// with two addresses that differ in their extra length.
bool FuzzNetClient(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) {
        return false;
    }
    FuzzStoreInput input(data, size);
    qvStore& store = input.store;
    // The address starts with a known ip and port, so a refused read that had already stored
    // either one shows in the check below.
    qvNetClient address(0x01020304u, 5);
    if (!address.Unserialize(store)) {
        FUZZ_CHECK(address.ip == 0x01020304u && address.port == 5, "a refused address changed");
        return false;
    }
    // Checked before the address is written, so a length outside 0 to kNetClientExtraBytes stops
    // here and not inside Serialize.
    FUZZ_CHECK(address.extralength >= 0 && address.extralength <= kNetClientExtraBytes, "extra length out of range");
    qvStore again;
    address.Serialize(again);
    qvNetClient copy;
    FUZZ_CHECK(copy.Unserialize(again), "a written address does not read back");
    FUZZ_CHECK(copy.ip == address.ip && copy.port == address.port && copy.protocol == address.protocol,
               "an address reads back otherwise");
    return true;
}

void SeedNetClient(FuzzSeeds& out) {
    qvNetClient address(0x7F000001u, 8889);
    qvStore store;
    address.Serialize(store);
    out.push_back({"with_extra", FuzzBytes(store.data, store.data + store.size)});
    address.extralength = 0;
    address.Serialize(store);
    out.push_back({"plain", FuzzBytes(store.data, store.data + store.size)});
}
