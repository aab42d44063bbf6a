#pragma once

#include <string>
#include <vector>

struct ServerConfig;

// What would otherwise show only once the server runs: settings of the wrong kind or out of
// range, unknown settings keys, ports taken or given twice, a database that cannot be
// opened, a question bank that is not there. Runs after the options are parsed and before
// anything listens.
class ServerConfigCheck {
public:
    /// One line per problem, naming the option or key; empty when the server may start.
    /// Secret values are never quoted.
    static std::vector<std::string> problems(const ServerConfig& config);
};
