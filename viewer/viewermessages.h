#pragma once
// arenaview's console lines, designed and English (ARENA_LANG=en); gaps "{}"
// are filled with arena::fillIn. The window's own texts are English in both.

#include <string_view>

#include "messagetable.h"

namespace arena::view {

struct ViewerMessages {
    std::string_view cannotConnect; // {} host, {} port
    std::string_view badAddress;    // {} host
    std::string_view socketFailed;
    std::string_view invalidSocket; // written with no line end before noData
    std::string_view noData;        // the view ends: no connection, or it was lost
    std::string_view cannotCreate;  // {} the log file
    std::string_view notRecords;    // the stream does not cut into records
    std::string_view noFileChosen;
    std::string_view cannotOpen; // {} the file
    std::string_view refused;    // {} the file, {} why
    std::string_view notNumbers; // {} the file
};

inline constexpr ViewerMessages viewerDesigned{
    "Nelze navázat spojení",
    "Špatná adresa",
    "Nelze vytvořit soket",
    "Invalid socket...",
    "Nelze přijmout data",
    "Nelze vytvořit soubor {}",
    "Přijatá data nelze rozdělit na záznamy",
    "Nelze otevřít soubor: není vybrán",
    "Nelze otevřít soubor {}",
    "arenaview: {}: {}",
    "Soubor obsahuje jiný text než čísla: {}",
};

inline constexpr ViewerMessages viewerEnglish{
    "arenaview: cannot connect to {} port {}: nothing answers there (is arenasrv running?)",
    "arenaview: cannot connect: no host called {} was found",
    "arenaview: cannot create a socket",
    "",
    "",
    "arenaview: cannot create the log file {}",
    "arenaview: the server's stream does not cut into records; the view ends",
    "arenaview: no playback file chosen",
    "arenaview: cannot open {}",
    "arenaview: {}: {}",
    "arenaview: {} holds text that is not a number; the playback ends there",
};

inline const ViewerMessages& viewerMessages() {
    return arena::chooseMessages(viewerDesigned, viewerEnglish);
}

} // namespace arena::view
