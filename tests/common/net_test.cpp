// The socket layer on loopback: what the server and the library rely on, on
// every platform.
#include <gtest/gtest.h>
#include <string>

#include "net.h"

namespace {

// Asks for port 0 so that the system picks a free one, then reads the number back for the caller.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
arena::net::Socket listenOnFreePort(uint16_t& port) {
    arena::net::ListenError error;
    arena::net::Socket listener = arena::net::listenTcp(0, 4, error);
    EXPECT_EQ(error, arena::net::ListenError::none);
    port = arena::net::localPort(listener.fd());
    EXPECT_NE(port, 0);
    return listener;
}

TEST(Sockets, SecondListenerOnATakenPortFailsToBind) {
    uint16_t port = 0;
    // Must stay in scope until the second attempt, as its destruction would release the port.
    arena::net::Socket first = listenOnFreePort(port);
    arena::net::ListenError error;
    arena::net::Socket second = arena::net::listenTcp(port, 4, error);
    EXPECT_FALSE(second.valid());
    EXPECT_EQ(error, arena::net::ListenError::inUse);
}

TEST(Sockets, PortIsFreeAgainOnceTheListenerCloses) {
    uint16_t port = 0;
    // Closes the returned listener at once; only the number in port is kept for the second bind.
    listenOnFreePort(port).close();
    arena::net::ListenError error;
    arena::net::Socket again = arena::net::listenTcp(port, 4, error);
    EXPECT_TRUE(again.valid());
    EXPECT_EQ(error, arena::net::ListenError::none);
}

TEST(Sockets, ConnectsSendsAndSeesTheListenerGo) {
    uint16_t port = 0;
    arena::net::Socket listener = listenOnFreePort(port);
    arena::net::ConnectError error;
    // Succeeds without an accept, because the system completes the handshake for connections
    // waiting in the listener's queue.
    arena::net::Socket connection = arena::net::connectTcp("127.0.0.1", port, error);
    ASSERT_TRUE(connection.valid());
    EXPECT_EQ(error, arena::net::ConnectError::none);
    const std::string request = "(1)";
    EXPECT_TRUE(arena::net::sendAll(connection.fd(), request.data(), request.size()));
    // Shows that an open connection is not reported as closed, so the opposite answer below comes
    // from closing the listener.
    EXPECT_FALSE(arena::net::peerHasClosed(connection.fd()));

    // The connection was never accepted: closing the listener resets it.
    listener.close();
    EXPECT_TRUE(arena::net::peerHasClosed(connection.fd()));
    char buffer[16];
    // Accepts both an end of stream (0) and an error (negative).
    EXPECT_LE(arena::net::receiveSome(connection.fd(), buffer, sizeof buffer), 0);
}

TEST(Sockets, ConnectToAClosedPortFails) {
    uint16_t port = 0;
    listenOnFreePort(port).close();
    arena::net::ConnectError error;
    arena::net::Socket connection = arena::net::connectTcp("127.0.0.1", port, error);
    EXPECT_FALSE(connection.valid());
    EXPECT_EQ(error, arena::net::ConnectError::connect);
}

TEST(Sockets, MovedSocketKeepsOneOwner) {
    uint16_t port = 0;
    arena::net::Socket listener = listenOnFreePort(port);
    // Noted before the move, since the source gives up its descriptor.
    int fd = listener.fd();
    arena::net::Socket owner = std::move(listener);
    EXPECT_FALSE(listener.valid());
    EXPECT_EQ(owner.fd(), fd);
    // Asking the system for the port proves that the descriptor is still open and that the move
    // did not close it.
    EXPECT_EQ(arena::net::localPort(owner.fd()), port);
}

} // namespace
