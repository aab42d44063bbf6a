#pragma once

#include <string>
#include <vector>

#include "engine/base/Geometry.h"

/// Plays the right answer of the question on screen, for drivers that take a player through
/// whole matches or training levels (the scripted tour, end-to-end runs). It reads the answer
/// from the question the screen already holds and touches what a player would touch. Main
/// thread only.
class AnswerDriver {
public:
    /// The points to touch, in order, that give the right answer of the question the running
    /// screen shows. Empty, with the reason in `why`, while no question can be answered (none
    /// on screen, still coming on, or answered already).
    static std::vector<vd::Vec2> rightAnswerTouches(std::string* why = nullptr);
};
