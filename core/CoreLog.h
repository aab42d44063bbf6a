#pragma once

/// One line on stderr for bad outside input (files, replies) met by the shared services.
/// Never pass a secret. Any thread.
void coreLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
