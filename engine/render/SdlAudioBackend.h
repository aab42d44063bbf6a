#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"

namespace vd {

/// Real sound for the desktop window: WAV files (the game's sound names hold WAV data)
/// decoded once through SDL, mixed in software into a stereo output. The mixing runs on
/// SDL's audio thread; the voice list it reads is guarded by a lock, taken briefly by the
/// main thread's calls. A file that cannot be read is logged once and stays silent.
class SdlAudioBackend : public AudioBackend {
public:
    /// Opens the default sound output; nullptr, with a log line, when there is none.
    static std::unique_ptr<SdlAudioBackend> open();
    /// A mixer without an output device, at `rate` frames per second (tests drive `mix`).
    explicit SdlAudioBackend(int rate);
    ~SdlAudioBackend() override;

    void playMusic(const std::string& path, bool loop, float volume) override;
    void stopMusic() override;
    void setMusicVolume(float volume) override;
    void playEffect(unsigned id, const std::string& path, bool loop, float pitch, float pan, float gain) override;
    void stopEffect(unsigned id) override;
    void stopAllEffects() override;
    void setEffectsVolume(float volume) override;

    /// Mixes `frames` stereo frames (interleaved left, right) into `out`. Any thread.
    void mix(int16_t* out, int frames);
    /// Voices playing now, music included. Any thread.
    size_t activeVoices() const;

private:
    struct Clip {
        std::vector<float> samples;  // mono, at the output rate
    };
    struct Voice {
        std::shared_ptr<const Clip> clip;
        double position = 0;
        double step = 1;
        float gain = 1;
        float pan = 0;
        bool loop = false;
        unsigned id = 0;  // 0 for the music
    };

    std::shared_ptr<const Clip> load(const std::string& path);

    int m_rate;
    uint32_t m_device = 0;
    std::map<std::string, std::shared_ptr<const Clip>> m_clips;  // main thread only
    mutable std::mutex m_lock;
    std::vector<Voice> m_voices;  // guarded by m_lock
    float m_musicVolume = 1;      // guarded by m_lock
};

}  // namespace vd
