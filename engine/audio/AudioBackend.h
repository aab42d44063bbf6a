#pragma once

#include <string>

namespace vd {

/// Plays sound for real (a desktop window plugs one in). Called by AudioEngine on the main
/// thread after it has clamped the numbers; volumes are 0..1.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    virtual void playMusic(const std::string& path, bool loop, float volume) = 0;
    virtual void stopMusic() = 0;
    virtual void setMusicVolume(float volume) = 0;
    /// `id` is the engine's handle for the effect; `gain` is already scaled by the effects volume.
    virtual void playEffect(unsigned id, const std::string& path, bool loop, float pitch, float pan, float gain) = 0;
    virtual void stopEffect(unsigned id) = 0;
    virtual void stopAllEffects() = 0;
    virtual void setEffectsVolume(float volume) = 0;
};

}  // namespace vd
