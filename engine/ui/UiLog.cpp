/*
 * Formats a message into a fixed buffer, cutting what exceeds 1023 characters, and prints it to
 * stderr.
 */
#include "engine/ui/UiLog.h"

#include <cstdarg>
#include <cstdio>

namespace vd {

void uiLog(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[ui] %s\n", line);
}

}  // namespace vd
