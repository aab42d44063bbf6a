#include "core/CoreLog.h"

#include <cstdarg>
#include <cstdio>

void coreLog(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // One write per line, so lines from different threads do not interleave.
    std::fprintf(stderr, "verseduel: %s\n", line);
}
