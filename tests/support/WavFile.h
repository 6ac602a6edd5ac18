#pragma once
// WAV files for fixtures, made from bytes: canonical 44-byte-header PCM files (silence), and
// the pieces of crafted files in every form (RIFF, RF64 and BW64, Wave64).
#include <cstdint>
#include <string>

// Header fields written as given, so tests can also craft broken headers.
struct WavHeader {
  char Riff[4] = {'R', 'I', 'F', 'F'};
  std::uint32_t SampleRate = 44100;
  std::uint16_t Channels = 2;
  std::uint16_t BitsPerSample = 16;
  std::uint32_t ByteRate = 44100 * 4;
  std::uint32_t DataSize = 0;
};

// The 44 header bytes.
std::string WavHeaderBytes(const WavHeader &header);

// A playable silent WAV file of the given length; returns its path.
std::string WriteSilentWav(const std::string &path, double seconds,
                           std::uint32_t sampleRate = 44100, std::uint16_t channels = 2,
                           std::uint16_t bitsPerSample = 16);

// Little-endian bytes of a number.
std::string Le32Bytes(std::uint32_t value);
std::string Le64Bytes(std::uint64_t value);

// The body of a PCM format chunk.
std::string PcmFormat(std::uint32_t sampleRate, std::uint16_t channels,
                      std::uint16_t bitsPerSample);

// One RIFF chunk: its name, its size (the body's unless given) and its body with the pad byte.
std::string RiffChunk(const char *id, const std::string &body, std::int64_t size = -1);
// A RIFF WAVE file of the given chunks.
std::string RiffWave(const std::string &chunks);
// An RF64 file (BW64 for `form` "BW64"): a ds64 chunk with the real sizes, the format chunk and
// the data chunk, whose 32-bit sizes are all ones. The ds64 chunk declares `dataBytes` of
// audio, the audio's own size unless given.
std::string Rf64Wave(const std::string &format, const std::string &audio,
                     std::int64_t dataBytes = -1, const char *form = "RF64");
// One Wave64 chunk, named by the GUID of its four letters, its size (header and body unless
// given) and its body, padded to 8 bytes.
std::string Wave64Chunk(const char *id, const std::string &body, std::int64_t size = -1);
// A Wave64 file of the given chunks.
std::string Wave64(const std::string &chunks);
