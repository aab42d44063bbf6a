#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioBackend.h"
#include "engine/audio/AudioCall.h"

namespace vd {

/// Background music and sound effects. Without a backend it is silent and only keeps
/// state; in every case each call is recorded so tests can read what the game asked for.
/// Main thread only.
class AudioEngine {
public:
    static AudioEngine* getInstance();
    /// Drops the instance, its backend and the recorded calls (tests).
    static void destroyInstance();

    void playBackgroundMusic(const std::string& path, bool loop);
    void stopBackgroundMusic();
    /// True from playBackgroundMusic until stopBackgroundMusic. The silent engine cannot
    /// tell when a track without loop ends, so it reports it playing until stopped.
    bool isBackgroundMusicPlaying() const { return m_musicPlaying; }
    const std::string& getBackgroundMusicPath() const { return m_musicPath; }
    /// Clamped to 0..1 (a value that is not a number counts as 0).
    void setBackgroundMusicVolume(float volume);
    float getBackgroundMusicVolume() const { return m_musicVolume; }

    /// Returns a handle (never 0) for the effect.
    unsigned playEffect(const std::string& path, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                        float gain = 1.0f);
    void stopEffect(unsigned id);
    void stopAllEffects();
    /// Clamped to 0..1; scales the gain of effects played from now on.
    void setEffectsVolume(float volume);
    float getEffectsVolume() const { return m_effectsVolume; }

    /// The recent calls, oldest first (the oldest are dropped past a few thousand).
    const std::vector<AudioCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

    /// Plugs in a real sound output; it receives the current volumes at once.
    void setBackend(std::unique_ptr<AudioBackend> backend);

private:
    AudioEngine() = default;

    AudioCall& recordCall(const char* op);

    std::unique_ptr<AudioBackend> m_backend;
    static constexpr size_t kMaxRecordedCalls = 4096;
    std::vector<AudioCall> m_calls;
    std::string m_musicPath;
    bool m_musicPlaying = false;
    float m_musicVolume = 1.0f;
    float m_effectsVolume = 1.0f;
    unsigned m_nextEffectId = 1;
};

}  // namespace vd
