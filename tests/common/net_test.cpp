// The socket layer on loopback: what the server and the library rely on, on
// every platform.
#include <gtest/gtest.h>
#include <string>

#include "net.h"

namespace {

net::Socket listenOnFreePort(uint16_t& port) {
    net::ListenError error;
    net::Socket listener = net::listenTcp(0, 4, error);
    EXPECT_EQ(error, net::ListenError::none);
    port = net::localPort(listener.fd());
    EXPECT_NE(port, 0);
    return listener;
}

TEST(Sockets, SecondListenerOnATakenPortFailsToBind) {
    uint16_t port = 0;
    net::Socket first = listenOnFreePort(port);
    net::ListenError error;
    net::Socket second = net::listenTcp(port, 4, error);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(error, net::ListenError::inUse);
}

TEST(Sockets, PortIsFreeAgainOnceTheListenerCloses) {
    uint16_t port = 0;
    listenOnFreePort(port).close();
    net::ListenError error;
    net::Socket again = net::listenTcp(port, 4, error);
    EXPECT_TRUE(again.valid());
    EXPECT_EQ(error, net::ListenError::none);
}

TEST(Sockets, ConnectsSendsAndSeesTheListenerGo) {
    uint16_t port = 0;
    net::Socket listener = listenOnFreePort(port);
    net::ConnectError error;
    net::Socket connection = net::connectTcp("127.0.0.1", port, error);
    ASSERT_TRUE(connection.valid());
    EXPECT_EQ(error, net::ConnectError::none);
    const std::string request = "(1)";
    EXPECT_TRUE(net::sendAll(connection.fd(), request.data(), request.size()));
    EXPECT_FALSE(net::peerHasClosed(connection.fd()));

    // The connection was never accepted: closing the listener resets it.
    listener.close();
    EXPECT_TRUE(net::peerHasClosed(connection.fd()));
    char buffer[16];
    EXPECT_LE(net::receiveSome(connection.fd(), buffer, sizeof buffer), 0);
}

TEST(Sockets, ConnectToAClosedPortFails) {
    uint16_t port = 0;
    listenOnFreePort(port).close();
    net::ConnectError error;
    net::Socket connection = net::connectTcp("127.0.0.1", port, error);
    EXPECT_FALSE(connection.valid());
    EXPECT_EQ(error, net::ConnectError::connect);
}

TEST(Sockets, MovedSocketKeepsOneOwner) {
    uint16_t port = 0;
    net::Socket listener = listenOnFreePort(port);
    int fd = listener.fd();
    net::Socket owner = std::move(listener);
    EXPECT_FALSE(listener.valid());
    EXPECT_EQ(owner.fd(), fd);
    EXPECT_EQ(net::localPort(owner.fd()), port);
}

} // namespace
