#pragma once
// arenasrv's console and error lines, designed and English (ARENA_LANG=en);
// gaps "{}" are filled with arena::fillIn. The lines that were English from
// the start (the flags, the listeners' failures, the verbose and batch lines)
// read the same in both.

#include <string_view>

#include "messagetable.h"

namespace arena {

struct ServerMessages {
    std::string_view usage;
    // The flags' errors, after "arenasrv: --FLAG: 'VALUE' ".
    std::string_view notFileName;
    std::string_view notSpeed;
    std::string_view notIpv4;
    std::string_view notConnections;
    std::string_view notMilliseconds;
    std::string_view notTicks;
    std::string_view notThreads;
    std::string_view notWithLockstep; // --speed
    std::string_view needsLockstep;   // {} the flag
    std::string_view unexpectedArgument; // {} the argument
    // The console.
    std::string_view stopPrompt;   // {} the stop word
    std::string_view ports;        // {} robot port, {} viewer port
    std::string_view waiting;      // each listener, before each accept
    std::string_view ending;       // the last accept is over
    std::string_view robotConnected;  // {} the peer's address
    std::string_view viewerConnected; // {} the peer's address
    std::string_view waitingForFirstRobot;
    std::string_view summary; // {} ticks, {} robots, {} seconds
    std::string_view dropped; // {} how many lines
    // The listeners.
    std::string_view socketFailed;
    std::string_view bindFailed;
    std::string_view listenFailed;
    std::string_view acceptFailed;
    std::string_view portFailed; // {} robot|viewer, {} port, {} why, {} robots|viewers
    std::string_view inUse;
    std::string_view cannotBind;
    std::string_view cannotListen;
    // The connections.
    std::string_view requestTooLong;
    std::string_view receiveFailed;
    std::string_view robotSendFailed;
    std::string_view viewerSendFailed;
    // Files.
    std::string_view cannotCreateScript; // {} the file
    std::string_view recordFailed;       // {} cannot create|cannot write, {} file, {} why
    std::string_view cannotCreate;
    std::string_view cannotWrite;
    std::string_view worldFailed; // {} the world file's error
    std::string_view ioFailed;    // {} what an I/O thread caught
    // --step-timeout's reports.
    std::string_view lateTick;  // {} tick, {} robots
    std::string_view lateTicks; // {} count, {} last tick, {} robots
    std::string_view noneLate;
    // --verbose, after "[tick N] robot ID".
    std::string_view tickRobot;  // {} tick, {} id
    std::string_view registered; // {} name, {} peer
    std::string_view finished;
    std::string_view connectionEnded;
    std::string_view hitWall;  // {} x, {} y
    std::string_view hitRobot; // {} other id, {} x, {} y
};

inline constexpr std::string_view serverUsage =
    "Usage: arenasrv [--robot-port N] [--viewer-port N] [--speed F|max | --lockstep]\n"
    "                [--ticks N] [--record FILE] [--world FILE] [--script FILE]\n"
    "                [--no-script] [--verbose] [--bind ADDRESS] [--io-threads N]\n"
    "Simulation server for two-wheeled robots.\n"
    "  --robot-port N     TCP port for robot clients (default 1111; 0: a free one)\n"
    "  --viewer-port N    TCP port for viewers (default 2222; 0: a free one)\n"
    "  --speed F          simulated time runs F times as fast as wall time\n"
    "  --speed max        ticks back to back\n"
    "  --lockstep         a tick runs when every stepping connection asks (\"step\")\n"
    "  --start-after K    lockstep: the first tick waits for K stepping connections (1)\n"
    "  --step-timeout MS  lockstep: tick anyway after MS milliseconds\n"
    "  --ticks N          stop after tick N\n"
    "  --record FILE      write every tick's robots to FILE, for the viewer's playback\n"
    "  --world FILE       run in the world of a JSON world file (docs/world.md)\n"
    "  --script FILE      write the animation script to FILE (default outputSimulation.ms)\n"
    "  --no-script        write no animation script\n"
    "  --verbose          a console line per registration, elimination, finish and ended\n"
    "                     connection, with the tick number\n"
    "  --bind ADDRESS     listen on this local IPv4 address only (default: every address)\n"
    "  --io-threads N     threads that serve the connections, 1 to 64 (default: the usable\n"
    "                     cores, at most 8)\n"
    "  --help             show this text\n"
    "Type a (as a word on the console), or send SIGINT or SIGTERM, to stop.\n";

inline constexpr ServerMessages serverDesigned{
    serverUsage,
    "is not a file name",
    "is not a positive number or max",
    "is not an IPv4 address",
    "a number of connections",
    "a time in milliseconds",
    "a number of ticks",
    "a number of threads",
    "cannot be combined with --lockstep",
    "arenasrv: {} needs --lockstep",
    "arenasrv: unexpected argument '{}' (see --help)",
    "Stiskem klaves '{}' se pocka na pripojeni posledniho clienta a potom se vypene "
    "server...\n\n",
    "arenasrv: robots on port {}, viewers on port {}",
    "Cekam na nove spojeni...",
    "Končím",
    "Někdo se připojil z adresy: {}",
    "Někdo se připojil z adresy: {}",
    "arenasrv: waiting for the first robot before counting ticks",
    "arenasrv: {} ticks, {} robots, {} s",
    "arenasrv: {} console lines were dropped: the console did not keep up\n",
    "Nelze vytvořit soket",
    "Problém s pojmenováním soketu.",
    "Problém s vytvořením fronty",
    "Problém s přijetím spojeni",
    "arenasrv: {} port {}{}; {} cannot connect to this server",
    " is in use",
    " cannot be bound",
    " cannot be listened on",
    "Požadavek je delší než 4095 bajtů",
    "Nelze přijmout data",
    "Problém s odesláním dat",
    "Problém s odesláním dat",
    "Nelze vytvořit soubor {}",
    "arenasrv: --record: {} '{}': {}; the simulation goes on without recording",
    "cannot create",
    "cannot write",
    "arenasrv: {}",
    "arenasrv: {}",
    "arenasrv: step timeout: tick {} ran without robots{}",
    "arenasrv: step timeout: {} ticks up to tick {} ran without robots{}",
    " (none late)",
    "[tick {}] robot {}",
    " registered as \"{}\" from {}",
    " finished",
    " connection ended",
    " eliminated by a wall at ({}, {})",
    " eliminated by robot {} at ({}, {})",
};

// English: the designed table with its Czech lines, and the terse ones a
// newcomer cannot place, said plainly.
inline constexpr ServerMessages serverEnglish = [] {
    ServerMessages text = serverDesigned;
    text.stopPrompt = "To stop the server, type {} and press Enter (it waits up to a second for "
                      "a last robot to connect).\n\n";
    text.waiting = "arenasrv: waiting for a connection";
    text.ending = "arenasrv: no more connections are taken";
    text.robotConnected = "arenasrv: a robot connected from {}";
    text.viewerConnected = "arenasrv: a viewer connected from {}";
    text.socketFailed = "arenasrv: cannot create a listening socket";
    text.bindFailed = "arenasrv: cannot bind the listening socket to its port";
    text.listenFailed = "arenasrv: cannot listen on the socket";
    text.acceptFailed = "arenasrv: cannot accept a connection";
    text.requestTooLong =
        "arenasrv: a robot sent a request longer than 4095 bytes; its connection is closed";
    text.receiveFailed = "arenasrv: cannot receive from a robot; its connection is closed";
    text.robotSendFailed = "arenasrv: cannot send to a robot; its connection is closed";
    text.viewerSendFailed = "arenasrv: cannot send to a viewer; its connection is closed";
    text.cannotCreateScript = "arenasrv: cannot create the animation script {}";
    return text;
}();

inline const ServerMessages& serverMessages() {
    return chooseMessages(serverDesigned, serverEnglish);
}

} // namespace arena
