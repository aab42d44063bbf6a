#pragma once

#include <cstdint>

class Database;
class JsonObjectBuilder;
struct PlayerRecord;
class Router;

// "type=login": creates or loads the account and answers with the whole profile.
class LoginService {
public:
    static void registerHandlers(Router& router);
    /// The profile members of the login reply for an existing player (economy members
    /// included when that area is built in).
    static void appendProfile(Database& db, int64_t playerId, int64_t nowMillis, JsonObjectBuilder& reply);
    /// The same for a player row already read (in the caller's transaction).
    static void appendProfile(Database& db, const PlayerRecord& player, int64_t nowMillis, JsonObjectBuilder& reply);
};
