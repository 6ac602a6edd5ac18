#pragma once
// The sample rate the encoder is asked to encode at. Many players and devices decode AAC
// only up to 48 kHz, so by default a source above it is encoded at 48 kHz (or 44.1 kHz,
// for the multiples of it); the user may keep the source's rate or choose one for all.
#include <QString>

enum class TSampleRate { Auto, Keep, Hz44100, Hz48000 };

// "auto", "keep", "44100" or "48000"; false for any other text, Rate then unchanged.
bool ParseSampleRate(const QString &Text, TSampleRate &Rate);
// The encoder's option for Rate with a leading blank: "" for Auto (its default),
// " -samplerate keep", " -samplerate 44100", " -samplerate 48000".
QString SampleRateOptions(TSampleRate Rate);
