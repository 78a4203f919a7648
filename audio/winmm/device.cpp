// The sound device on waveOut: the ring as one looping buffer, the position
// in bytes. Open, prepare, start, reset and close on the main thread; the
// position on the feeder thread.
#include <windows.h>
#include <mmsystem.h>

#include "audio/device.h"

namespace {
HWAVEOUT device;
WAVEHDR header;
uint32_t last_position;  // the last count the device gave in bytes; feeder thread
}  // namespace

bool audio_device_open(int32_t rate) {
    WAVEFORMATEX format;
    format.wFormatTag = WAVE_FORMAT_PCM;  // 1
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
}

void audio_device_prepare(int16_t* ring, uint32_t bytes) {
    header.lpData = reinterpret_cast<LPSTR>(ring);
    header.dwBufferLength = bytes;
    header.dwBytesRecorded = 0;
    header.dwUser = 0;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;  // 4 | 8
    header.dwLoops = 0xFFFFFFFF;
    waveOutPrepareHeader(device, &header, sizeof header);
}

void audio_device_start() {
    last_position = 0;
    waveOutWrite(device, &header, sizeof header);
}

// A failed query leaves the count where it last was.
uint32_t audio_device_position() {
    MMTIME time;
    time.wType = TIME_BYTES;
    if (waveOutGetPosition(device, &time, sizeof time) == MMSYSERR_NOERROR)
        last_position = time.u.cb;
    return last_position;
}

void audio_device_reset() {
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof header);
}

void audio_device_close() {
    waveOutClose(device);
    device = nullptr;
}
