/*
 * Synthesises clicks, chimes and plucked melodies and wraps them as a WAV file. makeSound chooses
 * a branch by kind, fills a buffer of doubles at kRate and hands it to wav, which scales the
 * samples and writes header and data. Since scaling comes last, the levels used while mixing count
 * only in relation to each other. The notes of a melody are all read before a sample is made, so a
 * bad one returns early with just the message.
 */
#include "tools/artgen/SoundMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// Low byte first, as WAV demands, whatever the byte order of the machine.
void put16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

std::vector<unsigned char> wav(const std::vector<double>& samples) {
    double peak = 0;
    for (double s : samples) peak = std::max(peak, std::fabs(s));
    // Brings the loudest sample to 0.6 of full scale: a peak of 2.0 gives a gain of 0.3 and a top
    // value of 19660. Silence gets a gain of 0, which avoids dividing by zero.
    const double gain = peak > 0 ? 0.6 / peak : 0;
    std::vector<unsigned char> out;
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows its own field: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36, then the samples.
    put32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    // Bytes per second, then bytes per frame, then bits per sample; all three follow from mono
    // 16-bit samples and must change together.
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, bytes);
    for (double s : samples) {
        const long v = std::lround(std::clamp(s * gain, -1.0, 1.0) * 32767.0);
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(v)));
    }
    return out;
}

// A plucked string: a few harmonics under a quick attack and a long decay.
void pluck(std::vector<double>& buf, size_t start, double freq, double seconds, double level) {
    const size_t n = static_cast<size_t>(seconds * kRate);
    // Adds to what is already in the buffer, so notes can overlap, and stops at its end, which
    // cuts off any ringing beyond it.
    for (size_t i = 0; i < n && start + i < buf.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The rise takes 6 ms, about 132 samples, so the note does not start with a click. After
        // one second the decay has brought it down to about 7 percent.
        const double env = std::min(1.0, t / 0.006) * std::exp(-t * 2.6);
        const double v = std::sin(2 * kPi * freq * t) + 0.45 * std::sin(4 * kPi * freq * t) +
                         0.2 * std::sin(6 * kPi * freq * t) * std::exp(-t * 6);
        buf[start + i] += level * env * v;
    }
}

bool noteFrequency(const std::string& name, double& freq) {
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G from C
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
    int semitone = kSemitones[name[0] - 'A'];
    size_t pos = 1;
    if (name[pos] == '#') {
        ++semitone;
        ++pos;
    } else if (name[pos] == 'b') {
        --semitone;
        ++pos;
    }
    if (pos >= name.size() || name[pos] < '0' || name[pos] > '8') return false;
    const int octave = name[pos] - '0';
    // MIDI numbering, with A4 = 69 at 440 Hz. "A4" gives 12 * 5 + 9 = 69, and "Bb3" gives 12 * 4 +
    // 10 = 58, about 233 Hz. A flat on C falls into the octave below by itself, as its semitone
    // becomes -1.
    const int midi = 12 * (octave + 1) + semitone;
    freq = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
    return true;
}

}  // namespace

std::vector<unsigned char> makeSound(const ArtSound& sound, std::string& error) {
    std::vector<double> buf;
    if (sound.kind == "click") {
        const double seconds = sound.seconds > 0 ? sound.seconds : 0.06;
        const double freq = sound.pitch > 0 ? sound.pitch : 1400;
        buf.resize(static_cast<size_t>(seconds * kRate));
        for (size_t i = 0; i < buf.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The fast decay leaves about 1.5 percent at the default 0.06 s, so the end is hardly
            // heard as a cut. The overtone at 2.7 times the pitch is no harmonic, which makes it a
            // knock more than a note.
            buf[i] = std::exp(-t * 70) * (std::sin(2 * kPi * freq * t) + 0.3 * std::sin(2 * kPi * freq * 2.7 * t));
        }
        return wav(buf);
    }
    if (sound.kind == "chime") {
        const double seconds = sound.seconds > 0 ? sound.seconds : 0.8;
        const double freq = sound.pitch > 0 ? sound.pitch : 880;
        buf.resize(static_cast<size_t>(seconds * kRate));
        for (size_t i = 0; i < buf.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            buf[i] = std::exp(-t * 4) * (std::sin(2 * kPi * freq * t) + 0.5 * std::sin(2 * kPi * freq * 2.76 * t) +
                                         0.25 * std::sin(2 * kPi * freq * 5.4 * t));
        }
        return wav(buf);
    }
    if (sound.kind == "melody") {
        struct Note {
            double freq;  // 0 for a rest
            double beats;
        };
        std::vector<Note> notes;
        std::istringstream in(sound.notes);
        std::string token;
        double beats = 0;
        while (in >> token) {
            const size_t colon = token.find(':');
            // Without a colon, substr takes the whole token and the note lasts one beat. "R" is a
            // rest: its frequency stays 0, but its length still counts.
            const std::string name = token.substr(0, colon);
            const double length = colon == std::string::npos ? 1.0 : std::atof(token.c_str() + colon + 1);
            double freq = 0;
            if (name != "R" && !noteFrequency(name, freq)) {
                error = "bad note \"" + token + "\" in " + sound.path;
                return {};
            }
            notes.push_back({freq, length});
            beats += length;
        }
        const double beat = 60.0 / (sound.tempo > 0 ? sound.tempo : 90);
        // At tempo 90 a beat lasts 0.667 s, so three beats make 2 s or 44100 samples.
        buf.resize(static_cast<size_t>((beats * beat) * kRate));
        double at = 0;
        double low = 0;
        for (const Note& n : notes) {
            if (n.freq > 0) {
                // The extra second lets a string ring on under the notes after it.
                pluck(buf, static_cast<size_t>(at * kRate), n.freq, n.beats * beat + 1.0, 1.0);
                // Set by the first sounding note only. With nothing but rests it stays 0, and the
                // drone is left out.
                if (low == 0) low = n.freq / 2;
            }
            at += n.beats * beat;
        }
        // A quiet drone on the first note, an octave down, holds the loop together.
        for (size_t i = 0; i < buf.size() && low > 0; ++i) {
            const double t = static_cast<double>(i) / kRate;
            buf[i] += 0.12 * std::sin(2 * kPi * low * t);
        }
        // Fade the ends so that the loop joins without a click.
        const size_t fade = std::min(buf.size() / 2, static_cast<size_t>(0.02 * kRate));
        for (size_t i = 0; i < fade; ++i) {
            const double f = static_cast<double>(i) / fade;
            buf[i] *= f;
            buf[buf.size() - 1 - i] *= f;
        }
        return wav(buf);
    }
    error = "unknown sound kind \"" + sound.kind + "\" for " + sound.path;
    return {};
}
