#pragma once
// How large the main window can be drawn on a screen. The window is laid out in the pixels of a
// 96 dpi desktop whose font is 12 pixels high and grows with a larger desktop font; Qt's device
// scale (QT_SCALE_FACTOR, the screen's own) multiplies it all again. Where the two together do
// not fit the screen, the device scale gives way before the layout is squeezed.
class QFont;
class QScreen;

struct TWindowFit {
  double Wanted = 1; // the layout scale the desktop's font asks for, never below 1
  double Fits = 1;   // the largest layout scale at which the window fits the screen
  // What the device scale may be multiplied by for the window to fit at Wanted: 1 when it
  // fits already.
  double DeviceShare = 1;
};

TWindowFit WindowFitOn(const QScreen &screen, const QFont &desktopFont);

// Before the application object exists: looks at the primary screen through a first, short-lived
// application and, where the window would not fit at the device scale it finds, sets
// QT_SCALE_FACTOR to the largest scale at which it does (never below 1 for that reason).
void FitDeviceScaleToScreen(int argc, char **argv);
