/*
 * Checks the audio mixer without a sound device, by pulling samples out of it and comparing them
 * with expected levels. The fixture writes a tone whose samples all hold 16384, so the level at
 * any point of the output shows directly which gain was applied. Pulling frames is also what moves
 * playback forward: a test reaches the end of a clip by mixing more frames than it holds. The last
 * tests turn to files that can't be decoded and to the game's own sounds.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/platform/FileUtils.h"
#include "engine/render/SdlAudioBackend.h"

namespace {

constexpr int kRate = 44100;

// A mono 16-bit WAV holding `count` samples of `value`.
std::string writeWav(const std::string& path, int count, int16_t value) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data chunk's header, then the samples. 100 samples give 36 + 200 = 236.
    u32(36 + count * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(kRate);
    // Bytes per second: one channel of 2-byte samples, so 44100 * 2 = 88200. It has to agree with
    // the block size of 2 written next.
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(count * 2);
    for (int i = 0; i < count; ++i) u16(static_cast<uint16_t>(value));
    return path;
}

class SdlAudioBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vd-audio-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        if (!std::getenv("VERSEDUEL_RES_DIR"))
            setenv("VERSEDUEL_RES_DIR", (std::filesystem::current_path() / "res").c_str(), 0);
        auto* files = vd::FileUtils::getInstance();
        files->removeAllSearchPaths();
        files->addSearchPath("res");
        m_tone = writeWav(m_dir + "/tone.wav", 100, 16384);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::vector<int16_t> mix(int frames) {
        // Each frame is a left sample followed by a right one, so in the result index 20 is the
        // left side of frame 10 and index 21 its right side.
        std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
        m_mixer.mix(out.data(), frames);
        return out;
    }

    std::string m_dir;
    std::string m_tone;
    vd::SdlAudioBackend m_mixer{kRate};
};

TEST_F(SdlAudioBackendTest, EffectPlaysOnceWithItsGainAndPanThenEnds) {
    struct Case {
        float pan;
        float gain;
        int left;
        int right;
    };
    // A centred sound keeps its level on both sides, while one panned fully to a side gains a
    // factor of √2 there: 16384 * 1.414 is about 23170, and with a gain of 0.5 about 11585.
    const Case cases[] = {{0, 1, 16384, 16384}, {-1, 1, 23170, 0}, {1, 0.5f, 0, 11585}};
    for (const Case& c : cases) {
        m_mixer.playEffect(7, m_tone, false, 1.0f, c.pan, c.gain);
        const auto first = mix(50);
        EXPECT_NEAR(first[20], c.left, 60) << "pan " << c.pan;
        EXPECT_NEAR(first[21], c.right, 60) << "pan " << c.pan;
        // 50 + 60 frames run past the 100 of the tone, so the voice must be gone without any call
        // to stop it.
        mix(60);
        EXPECT_EQ(m_mixer.activeVoices(), 0u);
        EXPECT_EQ(mix(10)[4], 0);
    }
}

TEST_F(SdlAudioBackendTest, MusicLoopsUntilStoppedAndFollowsItsVolume) {
    m_mixer.playMusic(m_tone, true, 1.0f);
    mix(250);  // past the end of the clip twice
    EXPECT_NEAR(mix(10)[6], 16384, 60);
    // The new volume reaches music that is already playing: 16384 * 0.25 = 4096.
    m_mixer.setMusicVolume(0.25f);
    EXPECT_NEAR(mix(10)[6], 4096, 60);
    m_mixer.stopMusic();
    EXPECT_EQ(mix(10)[6], 0);
    EXPECT_EQ(m_mixer.activeVoices(), 0u);
}

TEST_F(SdlAudioBackendTest, UnreadableSoundsStaySilent) {
    std::ofstream(m_dir + "/broken.mp3") << "not a sound";
    m_mixer.playEffect(1, "Music/NoSuchSound.mp3", false, 1, 0, 1);
    m_mixer.playEffect(2, m_dir + "/broken.mp3", false, 1, 0, 1);
    m_mixer.playMusic(m_dir + "/broken.mp3", true, 1);
    EXPECT_EQ(m_mixer.activeVoices(), 0u);
    EXPECT_EQ(mix(10)[0], 0);
}

TEST_F(SdlAudioBackendTest, TheGeneratedGameSoundsDecode) {
    for (const char* path : {"Music/btnVoice.mp3", "Music/MusicLogin.mp3", "Music/MusicMenu.mp3", "Music/MusicPlay.mp3"}) {
        m_mixer.playEffect(3, path, false, 1, 0, 1);
        ASSERT_EQ(m_mixer.activeVoices(), 1u) << path;
        int loudest = 0;
        for (int16_t s : mix(2000)) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        EXPECT_GT(loudest, 1000) << path;
        // Clears the voice before the next file, so that a count of 1 above means that this very
        // file was decoded.
        m_mixer.stopAllEffects();
    }
}

}  // namespace
