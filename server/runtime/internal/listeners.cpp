/*
 * Opens listening sockets and turns accepted connections into threads. A socket from
 * createListeningSocket passes into acceptLoop, which owns it from then on; each accepted
 * connection goes with its peer address to a starter, which moves both into a detached thread, so
 * the loop does not wait for a connection to be served. The starters keep references to the shared
 * state, which must outlive the threads they start.
 */
#include "listeners.h"

#include <system_error>
#include <thread>

#include "console.h"
#include "platform.h"
#include "robotconnection.h"
#include "viewerfeed.h"

namespace arena {

net::Socket createListeningSocket(uint16_t port) {
    net::ListenError error;
    net::Socket listener = net::listenTcp(port, 10, error);
    switch (error) {
    case net::ListenError::create:
        errorLine("Nelze vytvořit soket");
        break;
    case net::ListenError::bind:
        errorLine("Problém s pojmenováním soketu.");
        break;
    case net::ListenError::listen:
        errorLine("Problém s vytvořením fronty");
        break;
    case net::ListenError::none:
        break;
    }
    return listener;
}

void acceptLoop(ServerState& state, net::Socket listener, ConnectionStarter start,
                ListenerEnd* end) {
    {
        SpareDescriptor spare;
        while (listener.valid() && !state.stopRequested) {
            consoleLine("Cekam na nove spojeni...");
            std::string peer;
            net::Socket connection =
                acceptConnection(listener.fd(), peer, spare, state.stopRequested);
            // An invalid socket covers both a failed accept and a stop, so the loop condition
            // decides whether to go on.
            if (!connection.valid()) continue;
            try {
                start(std::move(connection), std::move(peer));
            } catch (const std::system_error&) {
                // The socket went with the thread's arguments and is closed already.
                errorLine("Nelze spustit vlákno pro spojení; spojení je uzavřeno");
            }
        }
        if (listener.valid()) consoleLine("Končím");
    }
    listener.close();
    // Comes after the close, so whoever sees done set finds the listener already closed; setting
    // the flag under the lock keeps a waiter from missing the notification.
    if (end) {
        std::lock_guard<std::mutex> hold(end->lock);
        end->done = true;
        end->ended.notify_all();
    }
}

ConnectionStarter robotConnectionStarter(ServerState& state) {
    return [&state](net::Socket socket, std::string peer) {
        // Ids follow the order of accepts, whatever order the threads then run in.
        int id = drawRobotId(state);
        // No id is left: returning drops the socket without starting a thread.
        if (id < 0) {
            errorLine("Problém s přijetím spojeni");
            return;
        }
        std::thread(robotConnection, std::ref(state), std::move(socket), std::move(peer), id)
            .detach();
    };
}

ConnectionStarter viewerConnectionStarter(ServerState& state, SnapshotCache& cache) {
    return [&state, &cache](net::Socket socket, std::string peer) {
        std::thread(viewerConnection, std::ref(state), std::ref(cache), std::move(socket),
                    std::move(peer))
            .detach();
    };
}

} // namespace arena
