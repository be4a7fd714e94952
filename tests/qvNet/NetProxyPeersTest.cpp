// The proxy's peer table: the lowest free entry takes an address, a second add takes a second entry,
// a full table refuses, a removal frees the lowest entry of that connection and ip, and a peer is known
// by its ip for its connection only.

#include <gtest/gtest.h>

#include "qvNet/qvNetProxyPeers.h"

namespace {

class NetProxyPeersTest : public ::testing::Test {
protected:
    void SetUp() override { qvNetProxyPeers::Reset(); }
    void TearDown() override { qvNetProxyPeers::Reset(); }
    const int first = 0;
    const int second = 0;
    const void* a = &first;
    const void* b = &second;
};

TEST_F(NetProxyPeersTest, PeersAreKnownByIpForTheirConnection) {
    const qvNetClient host(0x0A000001u, 9000);
    ASSERT_TRUE(qvNetProxyPeers::AddPeer(a, host));
    const struct Case {
        const char* what;
        const void* connection;
        qvNetClient address;
        bool known;
    } cases[] = {
        {"the same address", a, host, true},
        {"another port", a, qvNetClient(0x0A000001u, 1), true},
        {"another ip", a, qvNetClient(0x0A000002u, 9000), false},
        {"another connection", b, host, false},
        {"ip 0", a, qvNetClient(0u, 9000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvNetProxyPeers::HasPeer(c.connection, c.address), c.known) << c.what;
    }
}

TEST_F(NetProxyPeersTest, TwiceTakesTwoEntriesAndAFullTableRefuses) {
    const qvNetClient host(0x0A000001u, 9000);
    ASSERT_TRUE(qvNetProxyPeers::AddPeer(a, host));
    ASSERT_TRUE(qvNetProxyPeers::AddPeer(a, host));
    EXPECT_EQ(qvNetProxyPeers::Count(), 2);
    EXPECT_TRUE(qvNetProxyPeers::RemovePeer(a, host));
    EXPECT_TRUE(qvNetProxyPeers::HasPeer(a, host)) << "the second entry stays";
    EXPECT_FALSE(qvNetProxyPeers::RemovePeer(b, host)) << "not this connection's";
    EXPECT_TRUE(qvNetProxyPeers::RemovePeer(a, host));
    EXPECT_FALSE(qvNetProxyPeers::RemovePeer(a, host));
    for (int i = 0; i < kProxyPeers; ++i) {
        ASSERT_TRUE(qvNetProxyPeers::AddPeer(b, qvNetClient(0x0B000001u + static_cast<uint32_t>(i), 1)));
    }
    EXPECT_FALSE(qvNetProxyPeers::AddPeer(a, host)) << "all 64 in use";
    EXPECT_EQ(qvNetProxyPeers::Count(), kProxyPeers);
    ASSERT_TRUE(qvNetProxyPeers::RemovePeer(b, qvNetClient(0x0B000005u, 7)));
    ASSERT_TRUE(qvNetProxyPeers::AddPeer(a, host)) << "a freed entry is taken again";
    EXPECT_TRUE(qvNetProxyPeers::HasPeer(a, host));
}

}  // namespace
