// The client's one connection to the server: settings, registration and the
// request/reply exchange that every robot command goes through.

#include <cstdint>
#include <iostream>

#include "net.h"
#include "numbertext.h"
#include "requestlimit.h"
#include "robot.h"

std::string robotName;
std::string serverName;
int serverPort = 0;

namespace {

net::Socket connection;
// Set by a failed send: the connection is given up and every later exchange
// fails the same way, without touching the network again.
bool sendFailed = false;

// The longest request text the server takes, its terminator not counted.
constexpr size_t maxRequestText = maxRequestSize - 1;
constexpr size_t replyBufferSize = 4096;

void failLine(const char* text) {
    std::cerr << text << std::endl;
}

// One whole line of standard input; false at its end.
bool readLine(std::string& line) {
    if (!std::getline(std::cin, line)) {
        failLine("Nelze precist vstup");
        return false;
    }
    return true;
}

} // namespace

void setDefaults() {
    robotName = "Velotar";
    std::cout << "Zadejte IP serveru: " << std::flush;
    serverName = "localhost";
    std::cout << "Zadejte pripojovaci port: " << std::flush;
    serverPort = 1111;
}

bool connectToServer() {
    if (robotName.empty()) {
        std::cout << "Zadejte jmeno robota:" << std::endl;
        if (!readLine(robotName)) return false;
    }
    if (serverName.empty()) {
        std::cout << "Zadejte nazev serveru:" << std::endl;
        if (!readLine(serverName)) return false;
    }
    if (serverPort == 0) {
        std::cout << "Zadejte komunikacni port:" << std::endl;
        std::string line;
        if (!readLine(line)) return false;
        serverPort = stringToInt(line);
    }

    connection.close();
    net::ConnectError error = net::ConnectError::none;
    auto port = static_cast<uint16_t>(static_cast<uint32_t>(serverPort) & 0xffffu);
    net::Socket opened = net::connectTcp(serverName, port, error);
    switch (error) {
    case net::ConnectError::none:
        break;
    case net::ConnectError::lookup:
        failLine("Špatná adresa");
        return false;
    case net::ConnectError::create:
        failLine("Nelze vytvořit soket");
        return false;
    case net::ConnectError::connect:
        failLine("Nelze navázat spojení");
        return false;
    }
    connection = std::move(opened);
    sendFailed = false;

    while (sendCommand("connect", robotName) == "0") {
        std::cout << "K serveru je jiz pripojen stejnojmenny robot." << std::endl;
        std::cout << "Zadejte jine jmeno robota:" << std::endl;
        if (!readLine(robotName)) {
            connection.close();
            return false;
        }
    }
    std::cout << "Connected to server..." << std::endl;
    return true;
}

std::string exchange(const std::string& request) {
    if (request.size() > maxRequestText) {
        failLine("Problém s odesláním dat");
        return {};
    }
    if (sendFailed || !connection.valid() ||
        !net::sendAll(connection.fd(), request.c_str(), request.size() + 1)) {
        sendFailed = true;
        connection.close();
        failLine("Problém s odesláním dat");
        return {};
    }
    char buffer[replyBufferSize];
    ssize_t received = net::receiveSome(connection.fd(), buffer, sizeof buffer);
    if (received < 0) {
        failLine("Nelze přijmout data");
        return {};
    }
    return std::string(buffer, static_cast<size_t>(received));
}

std::string sendCommand(const std::string& type, const std::string& value) {
    return exchange(type + "\n" + value);
}

bool disconnectFromServer() {
    sendCommand("finish", "");
    connection.close();
    std::cout << "Disconnected from server..." << std::endl;
    return true;
}

bool startClient() {
    setDefaults();
    return connectToServer();
}

bool stopClient() {
    return disconnectFromServer();
}
