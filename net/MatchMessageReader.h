#pragma once

#include <cstddef>

#include "net/MatchMessage.h"

/// Reads the body of an incoming match message (JSON text) into a MatchMessage.
class MatchMessageReader {
public:
    /// True when the body is a JSON object with a text member "type"; the screens ignore
    /// anything else. Exactly `length` bytes are read (bodies carry no terminating zero).
    /// A body that fails gives one log line.
    static bool read(const char* bytes, std::size_t length, MatchMessage& out);
};
