#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/match/MatchRoom.h"

// What the event loops share: which loop holds a player's room and how many players wait
// at each loop. A loop asks it only about joins and rejoins, never about room messages.
//
// Pairing: a joining player is first taken to the loop that last held them (where a
// running room refuses them or a finished one lets them go), then pairs with a player
// waiting on that loop. Only when nobody waits there does it ask offer(): either another
// loop has a waiting player, reserved for this one, and the connection is handed over,
// or this loop is marked as having one more waiting player. Asking and marking are one
// step, so two joiners never both wait on different loops unless a waiting player
// vanished meanwhile; a joiner who arrives to find its reserved opponent gone asks again.
class MatchDirectory {
public:
    explicit MatchDirectory(int loops);

    /// The loop that last took the player of this token, -1 when none did.
    int home(const std::string& token) const;
    void setHome(const std::string& token, int loop);

    /// A player is about to wait at `loop`, where `waitingHere` wait already. Returns the
    /// loop of a waiting player reserved for them, or -1 having counted them at `loop`.
    int offer(int loop, MatchRoom::Kind kind, size_t waitingHere);
    /// The waiting count of a loop changed by itself (pairing, a bot, a player leaving).
    void publish(int loop, MatchRoom::Kind kind, size_t waiting);
    /// A player sent by offer() has been handled at `loop`, which now has `waiting`.
    void arrived(int loop, MatchRoom::Kind kind, size_t waiting);

private:
    struct Slot {
        size_t waiting = 0;
        size_t inflight = 0;  // reserved by joiners on their way here
    };
    static int index(MatchRoom::Kind kind) { return kind == MatchRoom::Kind::Quiz ? 0 : 1; }

    mutable std::mutex m_mutex;
    std::vector<std::array<Slot, 2>> m_slots;
    std::unordered_map<std::string, int> m_homes;
};
