/*
 * Checks a picture's size from its header first and decodes, scales and encodes it again only when
 * its longer side exceeds MaxSide; at 600, a 3000 x 2000 cover becomes 600 x 400.
 */
#include "sources/CoverFit.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>

TCoverFit TCoverFit::Of(const QByteArray &Picture, int MaxSide) {
  TCoverFit fit;
  if (MaxSide <= 0)
    return fit;
  QByteArray bytes = Picture;
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  QImageReader reader(&in);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  fit.From = reader.size();
  // An unknown size ends here too, with Unreadable still false.
  if (!fit.From.isValid() || std::max(fit.From.width(), fit.From.height()) <= MaxSide)
    return fit;
  const QImage image = reader.read();
  if (image.isNull() || (format != "jpeg" && format != "png")) {
    fit.Unreadable = true;
    return fit;
  }
  const QImage scaled =
      image.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QBuffer out(&fit.Data);
  out.open(QIODevice::WriteOnly);
  QImageWriter writer(&out, format);
  if (format == "jpeg")
    writer.setQuality(90);
  if (!writer.write(scaled)) {
    // A failed write may leave part of a picture in Data, which must not pass for a scaled cover.
    fit.Data.clear();
    fit.Unreadable = true;
    return fit;
  }
  fit.To = scaled.size();
  return fit;
}
