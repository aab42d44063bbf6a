#pragma once

#include <functional>

/// Ticks the director in real time at its frame interval while `keepGoing` answers true.
/// Sleeps between frames; this is the desktop's stand-in for the phone's display clock.
void runFrameLoop(const std::function<bool()>& keepGoing);
