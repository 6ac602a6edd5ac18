#include "app/WindowFit.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// The client area of the base layout.
constexpr int BaseWidth = 736;
constexpr int BaseHeight = 577;
} // namespace

TWindowFit WindowFitOn(const QScreen &screen, const QFont &desktopFont) {
  TWindowFit fit;
  fit.Wanted = std::max(1.0, QFontInfo(desktopFont).pixelSize() / 12.0);
  // Room for the window at its first-start position (50, 50), its frame, its title bar and
  // the menu bar, which keeps the desktop's font: none of them grows with the layout.
  const QRect room = screen.availableGeometry();
  const double marginX = 50 + 8;
  const double marginY = 50 + 40 + QFontMetrics(desktopFont).height() + 10;
  fit.Fits = std::min((room.width() - marginX) / BaseWidth, (room.height() - marginY) / BaseHeight);
  // A device scale lower by a share s gives room / s of the same logical pixels.
  fit.DeviceShare = std::min({1.0, room.width() / (fit.Wanted * BaseWidth + marginX),
                              room.height() / (fit.Wanted * BaseHeight + marginY)});
  return fit;
}

void FitDeviceScaleToScreen(int argc, char **argv) {
  double scale = 1;
  {
    // The first application takes its own options out of the arguments; the real one must
    // still see them.
    std::vector<char *> copy(argv, argv + argc);
    copy.push_back(nullptr);
    int count = argc;
    const QGuiApplication probe(count, copy.data());
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
      return;
    const double device = screen->devicePixelRatio();
    const TWindowFit fit = WindowFitOn(*screen, QGuiApplication::font());
    if (fit.DeviceShare >= 1 || device <= 1)
      return;
    // Two places down, so that rounding never leaves the window a pixel too large.
    scale = std::max(1.0, std::floor(device * fit.DeviceShare * 100) / 100) / device;
  }
  const double given = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0;
  qputenv("QT_SCALE_FACTOR", QByteArray::number((given > 0 ? given : 1.0) * scale, 'g', 6));
}
