/*
 * Plays a generated two-beep tone through ALSA. Play opens the device anew for each call, writes
 * the samples until none are left, waits for them to sound and closes it again. A failure at
 * opening, setting up or writing leads to one log line in the life of the object.
 */
#include "GUI_2/Platform/AlarmSound.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "API/Geometry/LogHub.h"

namespace {

constexpr unsigned kRate = 22050;

// Two short beeps at 880 Hz with soft edges, mono 16-bit.
const std::vector<int16_t>& Tone() {
    // Computed on the first call and shared afterwards. A beep has 3307 samples and a gap 1764, so
    // the tone is 2 * 5071 = 10142 samples, about 0.46 seconds.
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> s;
        const unsigned beep = kRate * 150 / 1000, gap = kRate * 80 / 1000, ramp = kRate * 5 / 1000;
        for (int b = 0; b < 2; ++b) {
            for (unsigned i = 0; i < beep; ++i) {
                double a = 0.5;
                // The volume rises and falls over 110 samples, because a tone that starts or stops
                // abruptly clicks.
                if (i < ramp) a *= double(i) / ramp;
                if (beep - i < ramp) a *= double(beep - i) / ramp;
                s.push_back(int16_t(a * 32767 * std::sin(2 * M_PI * 880.0 * i / kRate)));
            }
            s.insert(s.end(), gap, 0);
        }
        return s;
    }();
    return samples;
}

void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

TAlsaAlarmSound::TAlsaAlarmSound(const char* device) : device_(device) {}

// Blocks the calling thread until the tone has sounded or failed.
void TAlsaAlarmSound::Play() {
    // ALSA's own error printer writes to stderr; the log line below says it once.
    snd_lib_error_set_handler(&Quiet);
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, device_, SND_PCM_STREAM_PLAYBACK, 0);
    // One channel, resampling allowed for devices without this rate, and a latency of 200000
    // microseconds.
    if (rc >= 0) rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 200000);
    if (rc >= 0) {
        const std::vector<int16_t>& tone = Tone();
        snd_pcm_sframes_t left = snd_pcm_sframes_t(tone.size());
        const int16_t* p = tone.data();
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, p, snd_pcm_uframes_t(left));
            // Recovers from an underrun or a suspended device. Success returns 0, so the position
            // does not move and the same samples are offered again.
            if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
            if (n < 0) {
                rc = int(n);
                break;
            }
            p += n;
            left -= n;
        }
        if (rc >= 0) {
            // Closing straight away could cut off samples still in the buffer, so they are played
            // out first and the tone is counted after that.
            snd_pcm_drain(pcm);
            played_.fetch_add(1);
        }
    }
    // Also reached when the setup failed after a successful open.
    if (pcm) snd_pcm_close(pcm);
    // exchange() sets and tests the flag in one step, so two threads failing together still log
    // once.
    if (rc < 0 && !reported_.exchange(true))
        WriteToLogFile(std::string("Alarm sound: no audio device \"") + device_ + "\" (" + snd_strerror(rc) + ")");
}
