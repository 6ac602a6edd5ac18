#pragma once
// The CUESHEET metadata block of a FLAC file, read from the file's metadata by hand (TagLib
// keeps the block to itself). Offsets there are samples of the stream, and its tracks have
// no titles: they are named "Track 01" and on. Nothing is ever read past what is there.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/CueDraft.h"

// The tracks of the file's CUESHEET block, placed at the rate of its STREAMINFO block; none
// when the file can't be read, is no FLAC file or holds no whole CUESHEET block.
std::optional<TCueDraft> ReadFlacCueBlock(const QString &FlacPath);

// The tracks of a CUESHEET block's bytes, for a stream of SampleRate; none when the block is
// cut short or the rate is 0. The lead-out is left out.
std::optional<TCueDraft> ParseFlacCueBlock(const std::uint8_t *Block, std::size_t Size,
                                           std::uint32_t SampleRate);
