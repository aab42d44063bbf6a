#pragma once

#include <string>

namespace vd {

/// One recorded call on the audio engine. Fields that an operation does not take keep
/// their defaults; `volume` is the value after clamping.
struct AudioCall {
    std::string op;
    std::string path;
    bool loop = false;
    float pitch = 1.0f;
    float pan = 0.0f;
    float gain = 1.0f;
    float volume = 0.0f;
    unsigned id = 0;
};

}  // namespace vd
