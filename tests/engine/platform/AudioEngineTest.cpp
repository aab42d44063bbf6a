/*
 * Checks the audio engine both as a recorder of calls and as the front of a replaceable sound
 * output. The engine is a single shared instance, destroyed around each test so that volumes and
 * the call list start anew. The first two tests set no backend and read the engine's own record,
 * while the last one installs a fake backend and compares the text log of what reached it.
 */
#include "engine/audio/AudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using vd::AudioCall;
using vd::AudioEngine;

namespace {

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override { AudioEngine::destroyInstance(); }
    void TearDown() override { AudioEngine::destroyInstance(); }
};

TEST_F(AudioEngineTest, RecordsEveryCallWithItsArguments) {
    AudioEngine* audio = AudioEngine::getInstance();
    audio->stopBackgroundMusic();
    audio->playBackgroundMusic("Music/MusicMenu.mp3", true);
    audio->setEffectsVolume(0.5f);
    const unsigned a = audio->playEffect("Music/btnVoice.mp3");
    const unsigned b = audio->playEffect("Music/win.mp3", true, 1.5f, -0.5f, 0.8f);
    audio->stopAllEffects();

    // Ids are non-zero and differ from one play to the next.
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Still playing after stopAllEffects, which must leave the music alone.
    EXPECT_TRUE(audio->isBackgroundMusicPlaying());
    EXPECT_EQ(audio->getBackgroundMusicPath(), "Music/MusicMenu.mp3");

    const std::vector<AudioCall>& calls = audio->calls();
    // Stops the test on a wrong count, so the indexes up to 5 below are in range.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].op, "stopBackgroundMusic");
    EXPECT_EQ(calls[1].op, "playBackgroundMusic");
    EXPECT_EQ(calls[1].path, "Music/MusicMenu.mp3");
    EXPECT_TRUE(calls[1].loop);
    EXPECT_EQ(calls[2].op, "setEffectsVolume");
    EXPECT_EQ(calls[2].volume, 0.5f);
    EXPECT_EQ(calls[3].op, "playEffect");
    EXPECT_FALSE(calls[3].loop);
    // Pitch 1, pan 0 and gain 1 are the defaults for a call that names only the path. The gain is
    // recorded as passed, not multiplied by the effects volume of 0.5.
    EXPECT_EQ(calls[3].pitch, 1.0f);
    EXPECT_EQ(calls[3].pan, 0.0f);
    EXPECT_EQ(calls[3].gain, 1.0f);
    EXPECT_EQ(calls[3].id, a);
    EXPECT_EQ(calls[4].path, "Music/win.mp3");
    EXPECT_TRUE(calls[4].loop);
    EXPECT_EQ(calls[4].pitch, 1.5f);
    EXPECT_EQ(calls[4].pan, -0.5f);
    EXPECT_EQ(calls[4].gain, 0.8f);
    EXPECT_EQ(calls[5].op, "stopAllEffects");

    audio->stopBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
    audio->clearCalls();
    EXPECT_TRUE(audio->calls().empty());
}

TEST_F(AudioEngineTest, VolumesClampToUnitRange) {
    struct Case {
        float in;
        float out;
    };
    // NaN compares false with everything, so a clamp built on plain comparisons could let it
    // through; it has to come out as 0. Values within the range must pass unchanged, which is why
    // exact equality is used.
    const Case cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.35f, 0.35f}, {1.0f, 1.0f}, {1.7f, 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    AudioEngine* audio = AudioEngine::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        audio->setBackgroundMusicVolume(c.in);
        audio->setEffectsVolume(c.in);
        EXPECT_EQ(audio->getBackgroundMusicVolume(), c.out);
        EXPECT_EQ(audio->getEffectsVolume(), c.out);
        // The record holds the clamped volume and not the argument.
        EXPECT_EQ(audio->calls().back().volume, c.out);
    }
}

// Stands in for a sound output and keeps what reached it.
class FakeBackend : public vd::AudioBackend {
public:
    explicit FakeBackend(std::vector<std::string>* log) : m_log(log) {}
    void playMusic(const std::string& path, bool loop, float volume) override {
        m_log->push_back("music " + path + (loop ? " loop " : " once ") + std::to_string(volume));
    }
    void stopMusic() override { m_log->push_back("stop music"); }
    void setMusicVolume(float volume) override { m_log->push_back("music volume " + std::to_string(volume)); }
    // Only the path and the gain are logged; id, loop, pitch and pan are ignored.
    void playEffect(unsigned, const std::string& path, bool, float, float, float gain) override {
        m_log->push_back("effect " + path + " " + std::to_string(gain));
    }
    void stopEffect(unsigned id) override { m_log->push_back("stop effect " + std::to_string(id)); }
    void stopAllEffects() override { m_log->push_back("stop effects"); }
    void setEffectsVolume(float volume) override { m_log->push_back("effects volume " + std::to_string(volume)); }

private:
    // Borrowed from the test. The engine takes ownership of the backend, so the test reads the
    // results through its own vector.
    std::vector<std::string>* m_log;
};

TEST_F(AudioEngineTest, BackendGetsClampedVolumesAndScaledGain) {
    std::vector<std::string> log;
    AudioEngine* audio = AudioEngine::getInstance();
    audio->setEffectsVolume(0.5f);
    // Installing a backend passes on the current volumes at once, which gives the first two log
    // entries, including the 0.5 set before there was a backend.
    audio->setBackend(std::make_unique<FakeBackend>(&log));
    audio->setBackgroundMusicVolume(3.0f);
    audio->playBackgroundMusic("Music/MusicPlay.mp3", true);
    // The backend gets the gain times the effects volume: 0.5 x 0.5 = 0.25.
    audio->playEffect("Music/btnVoice.mp3", false, 1.0f, 0.0f, 0.5f);
    audio->stopBackgroundMusic();

    const std::vector<std::string> expected = {
        "music volume 1.000000",  "effects volume 0.500000",          "music volume 1.000000",
        "music Music/MusicPlay.mp3 loop 1.000000", "effect Music/btnVoice.mp3 0.250000", "stop music"};
    EXPECT_EQ(log, expected);
}

}  // namespace
