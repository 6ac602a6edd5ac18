#pragma once
// Canonical 44-byte-header PCM WAV files for fixtures, made from bytes (silence).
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
