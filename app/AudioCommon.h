#pragma once

#include <string>

/// The one way screens play a sound effect. Muting is the audio engine's effect volume,
/// set by the settings screen, so this does not look at any setting.
class AudioCommon {
public:
    /// Plays `path` once: no loop, pitch 1.0, pan 0.0, gain 1.0.
    static void playSound(const std::string& path);
};
