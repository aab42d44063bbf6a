/*
 * Keeps the music and effects state, records each request and passes it to the backend if one is
 * plugged in. State and records are updated with or without a backend, so the getters answer the
 * same in a silent run. Volumes are clamped before they are stored, which lets setBackend hand the
 * stored values straight to a new output.
 */
#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <cmath>

namespace vd {

namespace {

std::unique_ptr<AudioEngine> s_instance;

// NaN is tested first because std::clamp would return it unchanged.
float clampVolume(float volume) { return std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f); }

}  // namespace

AudioEngine* AudioEngine::getInstance() {
    if (!s_instance) s_instance.reset(new AudioEngine());
    return s_instance.get();
}

void AudioEngine::destroyInstance() { s_instance.reset(); }

// The returned reference holds only until the next recordCall, which may move or erase the
// elements.
AudioCall& AudioEngine::recordCall(const char* op) {
    // A long session plays sounds for hours; keep only the recent calls.
    if (m_calls.size() >= kMaxRecordedCalls) {
        // At 4096 calls the oldest 2048 go at once, so the remaining ones are not shifted on every
        // call.
        m_calls.erase(m_calls.begin(), m_calls.begin() + kMaxRecordedCalls / 2);
    }
    m_calls.push_back(AudioCall{});
    m_calls.back().op = op;
    return m_calls.back();
}

void AudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    AudioCall& call = recordCall("playBackgroundMusic");
    call.path = path;
    call.loop = loop;
    call.volume = m_musicVolume;
    m_musicPath = path;
    m_musicPlaying = true;
    if (m_backend) m_backend->playMusic(path, loop, m_musicVolume);
}

void AudioEngine::stopBackgroundMusic() {
    recordCall("stopBackgroundMusic").path = m_musicPath;
    m_musicPlaying = false;
    if (m_backend) m_backend->stopMusic();
}

void AudioEngine::setBackgroundMusicVolume(float volume) {
    m_musicVolume = clampVolume(volume);
    recordCall("setBackgroundMusicVolume").volume = m_musicVolume;
    if (m_backend) m_backend->setMusicVolume(m_musicVolume);
}

unsigned AudioEngine::playEffect(const std::string& path, bool loop, float pitch, float pan, float gain) {
    const unsigned id = m_nextEffectId++;
    // After the largest unsigned value the counter wraps to 0, which is never given out as a
    // handle.
    if (m_nextEffectId == 0) m_nextEffectId = 1;
    AudioCall& call = recordCall("playEffect");
    call.path = path;
    call.loop = loop;
    call.pitch = pitch;
    call.pan = pan;
    call.gain = gain;
    call.volume = m_effectsVolume;
    call.id = id;
    // The record keeps the gain as asked, the backend gets the result: gain 2 at effects volume
    // 0.5 is recorded as 2 and played at 0.5.
    if (m_backend) m_backend->playEffect(id, path, loop, pitch, pan, clampVolume(gain) * m_effectsVolume);
    return id;
}

void AudioEngine::stopEffect(unsigned id) {
    recordCall("stopEffect").id = id;
    if (m_backend) m_backend->stopEffect(id);
}

void AudioEngine::stopAllEffects() {
    recordCall("stopAllEffects");
    if (m_backend) m_backend->stopAllEffects();
}

void AudioEngine::setEffectsVolume(float volume) {
    m_effectsVolume = clampVolume(volume);
    recordCall("setEffectsVolume").volume = m_effectsVolume;
    if (m_backend) m_backend->setEffectsVolume(m_effectsVolume);
}

void AudioEngine::setBackend(std::unique_ptr<AudioBackend> backend) {
    m_backend = std::move(backend);
    // A null backend makes the engine silent again; volumes and music state stay.
    if (!m_backend) return;
    m_backend->setMusicVolume(m_musicVolume);
    m_backend->setEffectsVolume(m_effectsVolume);
}

}  // namespace vd
