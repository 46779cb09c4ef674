// WAV files of 16-bit PCM: the host's stand-in for a loudspeaker (audio
// outputs of the media processor, wave output of the client) and a bounded
// reader for tests and tools. One writer per file; the header is brought up
// to date after every append, so a file cut at any moment still plays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// RIFF/WAVE header of a PCM file, 44 bytes, little-endian.
struct [[gnu::packed]] WavHeader {
  char riff[4];             // "RIFF"
  uint32_t riff_size;       // file size - 8
  char wave[4];             // "WAVE"
  char fmt[4];              // "fmt "
  uint32_t fmt_size;        // 16
  uint16_t format;          // 1 = PCM
  uint16_t channels;        // 1 mono
  uint32_t sample_rate;     // samples per second
  uint32_t byte_rate;       // sample_rate * block_align
  uint16_t block_align;     // channels * 2
  uint16_t bits;            // 16
  char data[4];             // "data"
  uint32_t data_size;       // bytes of samples that follow
};
static_assert(sizeof(WavHeader) == 44);
static_assert(offsetof(WavHeader, riff_size) == 4);
static_assert(offsetof(WavHeader, data_size) == 40);

constexpr uint32_t kWavDefaultMaxData = 64u << 20;  // 64 MiB, about 70 min at 8 kHz

struct WavFile {
  int fd = -1;                          // open file, -1 when closed
  uint32_t sample_rate = 0;             // from Wav_Create
  uint16_t channels = 0;                // from Wav_Create
  uint32_t data_bytes = 0;              // sample bytes written so far
  uint32_t max_data = kWavDefaultMaxData;  // samples beyond this are dropped
  uint64_t dropped_samples = 0;         // counted, not written
};

// Creates (truncates) path with an empty data chunk, mode 0600. Result 1/0.
[[nodiscard]] int Wav_Create(WavFile *w, const std::string &path, uint32_t sample_rate,
                             uint16_t channels);
// Appends interleaved samples and updates the header. Result 1/0; samples
// past max_data are counted as dropped and the result stays 1.
[[nodiscard]] int Wav_Append(WavFile *w, const int16_t *samples, size_t count);
void Wav_Close(WavFile *w);

struct WavInfo {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  uint32_t data_size = 0;  // as declared by the header
};
// Reads a 16-bit PCM WAV file. Chunks are walked with their lengths checked
// against the file; a data chunk cut short yields what is there. Result 1,
// 0 when the file is missing or not 16-bit PCM WAV.
[[nodiscard]] int Wav_Read(const std::string &path, WavInfo *info, std::vector<int16_t> *samples);
