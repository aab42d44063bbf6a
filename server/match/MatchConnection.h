#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/wire/ClientMessageReader.h"
#include "server/match/MatchRoom.h"

class DES;

// One client connection. It belongs to one event loop at a time; it changes loops only
// whole (socket, cipher state, unsent output and unhandled messages) through the inbox of
// the loop that takes it.
struct MatchConnection {
    MatchConnection(int id_, int fd_, MatchRoom::Kind kind_, uint32_t peer_, const DES& des,
                    size_t maxMessage, int64_t openedMs)
        : id(id_), fd(fd_), kind(kind_), peer(peer_), reader(des, maxMessage), lastHeld(openedMs) {}

    int id;  // unique over all loops, so a move keeps the lobby's bindings valid
    int fd;
    MatchRoom::Kind kind;
    uint32_t peer;  // IPv4 address, network order
    ClientMessageReader reader;
    std::string out;
    size_t outSent = 0;
    bool closing = false;  // close once the output is written
    bool dead = false;     // close now, output or not
    bool writing = false;  // EPOLLOUT registered
    bool dirty = false;    // listed in the loop's touched list

    int hops = 0;                      // moves towards a waiting opponent
    int moveTo = -1;                   // loop to hand it to at the end of this read
    bool reserved = false;             // a waiting player of another loop was reserved for it
    std::vector<std::string> carried;  // bodies read here and handled by the next loop

    int64_t lastHeld;  // last moment it waited or played (its opening until then)

    // Past one node (see MatchNodeLink).
    std::string relayNode;    // non-empty: every message goes to the room on that node
    bool relayEnded = false;  // the room's side of the relay is gone already
    // A quiz whose room died with its node: the settled result, sent again for the result
    // screen's resultend until the player leaves (exit) or heldUntil passes.
    std::string heldResult;
    int64_t heldUntil = 0;
    bool parked = false;      // a greeting waits for the answer where the player's room is
    bool lookedUp = false;    // the next greeting has been looked up
    bool seeking = false;     // asking the other nodes' queues
    int bounces = 0;          // sent back by nodes whose waiting player had gone
    std::string greeting;     // the join that made it wait or relay, for the room's node
};
