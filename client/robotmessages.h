#pragma once
// The robot interface library's console and error lines, designed and English
// (ARENA_LANG=en). Gaps "{}" are filled with arena::fillIn.

#include <string_view>

#include "messagetable.h"

namespace arena {

struct RobotMessages {
    std::string_view serverPrompt; // written by setDefaults, which then sets the host
    std::string_view portPrompt;   // written by setDefaults, which then sets the port
    std::string_view askName;
    std::string_view askHost;
    std::string_view askPort;
    std::string_view inputFailed;
    std::string_view badAddress; // {} host
    std::string_view socketFailed;
    std::string_view cannotConnect; // {} host, {} port
    std::string_view nameTaken;
    std::string_view askOtherName;
    std::string_view connected; // {} host, {} port, {} robot name
    std::string_view disconnected;
    std::string_view sendFailed;
    std::string_view receiveFailed;
    std::string_view timedOut;
};

inline constexpr RobotMessages robotDesigned{
    "Zadejte IP serveru: ",
    "Zadejte pripojovaci port: ",
    "Zadejte jmeno robota:",
    "Zadejte nazev serveru:",
    "Zadejte komunikacni port:",
    "Nelze precist vstup",
    "Špatná adresa",
    "Nelze vytvořit soket",
    "Nelze navázat spojení",
    "K serveru je jiz pripojen stejnojmenny robot.",
    "Zadejte jine jmeno robota:",
    "Connected to server...",
    "Disconnected from server...",
    "Problém s odesláním dat",
    "Nelze přijmout data",
    "Server neodpověděl včas",
};

inline constexpr RobotMessages robotEnglish{
    "", // English writes no prompt for a value it does not ask for
    "",
    "Robot name:",
    "Server host name or address:",
    "Server robot port:",
    "cannot read standard input",
    "cannot connect: no host called {} was found",
    "cannot create a socket",
    "cannot connect to {} port {}: nothing answers there (is arenasrv running?)",
    "A robot of this name is already connected.",
    "Another robot name:",
    "Connected to server {} port {} as {}.",
    "Disconnected from server...",
    "cannot send the request to the server",
    "cannot receive the server's reply",
    "the server did not answer in time",
};

inline const RobotMessages& robotMessages() {
    return chooseMessages(robotDesigned, robotEnglish);
}

} // namespace arena
