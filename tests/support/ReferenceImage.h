#pragma once

#include <string>

#include "engine/render/Frame.h"

// Compares a rendered frame with the reference PNG tests/engine/render/reference/<name>.png.
// With VD_UPDATE_SNAPSHOTS=1 the reference is written instead. On a mismatch the frame and a
// difference image (changed pixels in red over a faded copy) go to out/snapshot-diff/.
// Returns an empty string when they match, else the reason.
std::string compareWithReference(const std::string& name, const vd::Frame& frame);
