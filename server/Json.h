#pragma once

#include <string>

#include "server/JsonArrayBuilder.h"
#include "server/JsonObjectBuilder.h"

/// {"state":"error","msg":msg}: the reply to a request the server cannot take.
std::string jsonError(const std::string& msg);
/// {"state":state} plus nothing else; for plain refusals such as {"state":"nomoney"}.
std::string jsonState(const std::string& state);
