/*
 * Plays WAV sounds through SDL by mixing them in software. The main thread turns a path into a
 * cached mono float clip, then adds a voice that points at the clip and holds its own play
 * position. SDL's audio thread calls back into the mixer, which advances the voices, sums them
 * into stereo and drops the ones that have ended. The voice list and the music volume are what the
 * two threads share, so both are touched under the lock, while the clip cache is used without it.
 */
#include "engine/render/SdlAudioBackend.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/ui/UiLog.h"

namespace vd {
namespace {

// Frames per second asked of the device, and the fallback for a mixer built with a rate of zero or
// less.
constexpr int kOutputRate = 44100;

void audioCallback(void* user, Uint8* stream, int bytes) {
    // A frame is two 16-bit samples, so 4 bytes: a request for 4096 bytes is 1024 frames.
    static_cast<SdlAudioBackend*>(user)->mix(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

// The sound libraries SDL probes print their own errors on a machine without a sound card
// (a page of them for one missing device); our one line says it. Only while probing, which
// happens before any other thread runs.
class QuietStderr {
public:
    QuietStderr() {
        // Flushed before the switch, so that text already buffered still reaches the real stderr.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        // If either descriptor could not be had, stderr stays as it is and the probing is merely
        // noisy.
        if (m_saved >= 0 && devNull >= 0) ::dup2(devNull, STDERR_FILENO);
        if (devNull >= 0) ::close(devNull);
    }
    ~QuietStderr() {
        // A negative value means the constructor could not save stderr, so there is nothing to put
        // back.
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int m_saved = -1;
};

}  // namespace

std::unique_ptr<SdlAudioBackend> SdlAudioBackend::open() {
    // Held in an optional so that it can be ended early: each path below resets it before logging,
    // or our own line would go to /dev/null too.
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        quiet.reset();
        uiLog("no sound output (%s); the game plays silently", SDL_GetError());
        return nullptr;
    }
    auto backend = std::make_unique<SdlAudioBackend>(kOutputRate);
    SDL_AudioSpec want{};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = audioCallback;
    // The callback gets a raw pointer. It stays good when the unique_ptr is returned, since the
    // object itself does not move.
    want.userdata = backend.get();
    SDL_AudioSpec have{};
    // With no changes allowed (the last 0), SDL converts for the hardware if it must, so the
    // callback can count on 16-bit stereo at the wanted rate and `have` need not be looked at.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        // Copied before the subsystem is shut down, which could replace SDL's error text.
        const std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        quiet.reset();
        uiLog("no sound output (%s); the game plays silently", why.c_str());
        return nullptr;
    }
    quiet.reset();
    backend->m_device = device;
    // SDL opens devices paused; the callback starts running from here, so the backend must be
    // complete by now.
    SDL_PauseAudioDevice(device, 0);
    return backend;
}

SdlAudioBackend::SdlAudioBackend(int rate) : m_rate(rate > 0 ? rate : kOutputRate) {}

SdlAudioBackend::~SdlAudioBackend() {
    // Zero for a mixer built without a device, which did not start the audio subsystem and must
    // not shut it down.
    if (m_device != 0) {
        SDL_CloseAudioDevice(m_device);  // waits for the callback to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

// Returns the decoded clip for a path, or null if it cannot be had. Null results are cached as
// well, so a bad file is looked up and logged once. Takes no lock, so it must stay on the main
// thread.
std::shared_ptr<const SdlAudioBackend::Clip> SdlAudioBackend::load(const std::string& path) {
    auto it = m_clips.find(path);
    if (it != m_clips.end()) return it->second;
    std::shared_ptr<Clip> clip;
    const std::string full = FileUtils::getInstance()->fullPathForFilename(path);
    const std::vector<unsigned char> bytes = full.empty() ? std::vector<unsigned char>()
                                                          : FileUtils::getInstance()->getDataFromFile(full);
    SDL_AudioSpec spec{};
    Uint8* data = nullptr;
    Uint32 length = 0;
    // SDL_LoadWAV_RW closes the stream whether or not it succeeds.
    SDL_RWops* rw = bytes.empty() ? nullptr : SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (rw && SDL_LoadWAV_RW(rw, 1, &spec, &data, &length)) {
        SDL_AudioCVT cvt;
        // The result is negative when the format cannot be converted and 0 when it already
        // matches; both a match and a needed conversion go on.
        if (SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, AUDIO_F32SYS, 1, m_rate) >= 0) {
            // SDL converts in place, so the buffer must hold the largest intermediate size. For
            // example, 1000 bytes of 16-bit mono at the output rate are 500 samples and grow to
            // 2000 bytes of floats.
            std::vector<Uint8> buffer(static_cast<size_t>(length) * static_cast<size_t>(std::max(1, cvt.len_mult)));
            std::copy(data, data + length, buffer.begin());
            cvt.buf = buffer.data();
            cvt.len = static_cast<int>(length);
            if (cvt.needed == 0 || SDL_ConvertAudio(&cvt) == 0) {
                // SDL_ConvertAudio sets `len_cvt`; when no conversion ran, the input length is the
                // answer.
                const size_t outBytes = cvt.needed ? static_cast<size_t>(cvt.len_cvt) : length;
                clip = std::make_shared<Clip>();
                clip->samples.resize(outBytes / sizeof(float));
                std::copy(buffer.begin(), buffer.begin() + static_cast<long>(clip->samples.size() * sizeof(float)),
                          reinterpret_cast<Uint8*>(clip->samples.data()));
            }
        }
        SDL_FreeWAV(data);
    }
    if (!clip) uiLog("sound \"%s\" is missing or no WAV data; it stays silent", path.c_str());
    m_clips[path] = clip;
    return clip;
}

// Replaces the music, the voice with id 0. The clip is loaded before the lock is taken, so
// decoding a file does not hold up the audio thread. The old music stops even when the new file
// cannot be loaded.
void SdlAudioBackend::playMusic(const std::string& path, bool loop, float volume) {
    auto clip = load(path);
    std::lock_guard<std::mutex> lock(m_lock);
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [](const Voice& v) { return v.id == 0; }),
                   m_voices.end());
    // Kept outside the voice, so that `setMusicVolume` reaches music that is already playing.
    m_musicVolume = volume;
    if (!clip) return;
    Voice v;
    v.clip = clip;
    v.loop = loop;
    m_voices.push_back(v);
}

void SdlAudioBackend::stopMusic() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [](const Voice& v) { return v.id == 0; }),
                   m_voices.end());
}

void SdlAudioBackend::setMusicVolume(float volume) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_musicVolume = volume;
}

// Adds a voice beside those playing, without replacing one of the same id; `stopEffect` ends every
// voice with that id. Id 0 is refused because it marks the music.
void SdlAudioBackend::playEffect(unsigned id, const std::string& path, bool loop, float pitch, float pan,
                                 float gain) {
    auto clip = load(path);
    if (!clip || id == 0) return;
    Voice v;
    v.clip = clip;
    v.id = id;
    v.loop = loop;
    // The step is how many samples the voice moves per output frame: a pitch of 2 plays an octave
    // higher in half the time. Zero or less would stall or run backwards, so it becomes 1.
    v.step = pitch > 0 ? pitch : 1.0;
    // The range keeps the angle in `mix` within a quarter turn, where both side gains are
    // non-negative.
    v.pan = std::clamp(pan, -1.0f, 1.0f);
    v.gain = gain;
    std::lock_guard<std::mutex> lock(m_lock);
    m_voices.push_back(v);
}

void SdlAudioBackend::stopEffect(unsigned id) {
    if (id == 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [id](const Voice& v) { return v.id == id; }),
                   m_voices.end());
}

void SdlAudioBackend::stopAllEffects() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(), [](const Voice& v) { return v.id != 0; }),
                   m_voices.end());
}

// Effects arrive with the effects volume already in their gain.
void SdlAudioBackend::setEffectsVolume(float) {}

size_t SdlAudioBackend::activeVoices() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_voices.size();
}

// Sums in float and converts at the end, so voices may exceed full scale on the way. With no
// voices the output is silence.
void SdlAudioBackend::mix(int16_t* out, int frames) {
    std::vector<float> left(static_cast<size_t>(std::max(0, frames)), 0.0f);
    std::vector<float> right(left.size(), 0.0f);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (Voice& v : m_voices) {
            const std::vector<float>& s = v.clip->samples;
            const double length = static_cast<double>(s.size());
            const float gain = v.id == 0 ? m_musicVolume : v.gain;
            // Equal loudness across the stereo field; the middle plays at full gain on both sides.
            const float angle = (v.pan + 1.0f) * 0.785398163f;
            const float gl = gain * std::cos(angle) * 1.41421356f;
            const float gr = gain * std::sin(angle) * 1.41421356f;
            for (int i = 0; i < frames && v.position < length; ++i) {
                const size_t k = static_cast<size_t>(v.position);
                const float frac = static_cast<float>(v.position - static_cast<double>(k));
                // The last sample blends into the first when looping, to join the ends, and into
                // silence otherwise.
                const float next = k + 1 < s.size() ? s[k + 1] : (v.loop ? s[0] : 0.0f);
                // Linear interpolation: at position 2.25, between samples of 0.4 and 0.8, the
                // result is 0.5.
                const float sample = s[k] + (next - s[k]) * frac;
                left[static_cast<size_t>(i)] += sample * gl;
                right[static_cast<size_t>(i)] += sample * gr;
                v.position += v.step;
                // Keeps the overshoot, so loops do not drift: with length 100, 99 plus a step of
                // 1.5 wraps to 0.5. The length test avoids a remainder by zero.
                if (v.position >= length && v.loop && length > 0) v.position = std::fmod(v.position, length);
            }
        }
        // Looping voices were wrapped below their length and stay. An empty clip goes at once,
        // looping or not, since 0 >= 0.
        m_voices.erase(std::remove_if(m_voices.begin(), m_voices.end(),
                                      [](const Voice& v) { return v.position >= static_cast<double>(v.clip->samples.size()); }),
                       m_voices.end());
    }
    for (size_t i = 0; i < left.size(); ++i) {
        // Two voices at 0.75 sum to 1.5, which is limited to 1 and written as 32767 instead of
        // wrapping to a negative value.
        out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i], -1.0f, 1.0f) * 32767.0f));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(right[i], -1.0f, 1.0f) * 32767.0f));
    }
}

}  // namespace vd
