#pragma once
// Bitrates as people type them: "128", "128k", "128kbps", or 128000 in bit/s.
#include <QString>
#include <optional>

// The kbit/s of Text; nothing when it is no bitrate.
std::optional<double> ReadKbps(const QString &Text);

// The constant bitrate on offer nearest to Kbps (the higher of two as near), as its text.
QString NearestConstantBitrate(double Kbps);
