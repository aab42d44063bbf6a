#pragma once

namespace vd {

/// One log line on stderr, prefixed so that widget and layout problems are easy to spot.
/// Any thread; the widgets themselves only log from the main thread.
void uiLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vd
