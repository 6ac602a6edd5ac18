#pragma once
// A cover made small enough for car units and small players, which refuse or choke on a
// picture of thousands of pixels: scaled down with a smooth filter, turned as its EXIF
// orientation says, kept in its type (JPEG at quality 90, PNG).
#include <QByteArray>
#include <QSize>

struct TCoverFit {
  QByteArray Data;         // the scaled picture; empty when the cover stays as it is
  QSize From;              // the cover's size, as stored; invalid when it could not be read
  QSize To;                // the scaled picture's size
  bool Unreadable = false; // larger than allowed, but it could not be read to scale it

  // A picture whose longer side is above MaxSide pixels, scaled so that it is MaxSide;
  // nothing for a smaller one or MaxSide 0, which are carried byte for byte.
  static TCoverFit Of(const QByteArray &Picture, int MaxSide);
};
