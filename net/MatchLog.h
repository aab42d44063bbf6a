#pragma once

#include <cstdarg>
#include <cstdio>

/// One log line of the match connection and its messages. Never pass secrets or whole
/// message bodies here: bodies carry player data.
inline void matchLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void matchLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[match] %s\n", line);
}
