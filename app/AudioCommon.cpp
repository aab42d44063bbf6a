/*
 * Forwards one fixed set of playback arguments to the shared audio engine.
 */
#include "app/AudioCommon.h"

#include "engine/audio/AudioEngine.h"

void AudioCommon::playSound(const std::string& path) {
    vd::AudioEngine::getInstance()->playEffect(path, false, 1.0f, 0.0f, 1.0f);
}
