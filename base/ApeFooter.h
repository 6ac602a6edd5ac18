#pragma once
// Whether a file ends in the footer of an APE tag. The bytes of such a tag run to the end, so
// no ID3v1 tag follows it, even where the "TAG" of a header's "APETAGEX" falls 128 bytes
// before the end (a tag of 131 bytes with its header) and reads as an ID3v1 marker.
#include <istream>

// The last 32 bytes of `in` are "APETAGEX" and a footer's fields: a tag size that counts
// the footer and fits the stream, and the flag of a footer, not a header. Leaves the stream
// cleared and its place undefined.
bool EndsInApeFooter(std::istream &in);
