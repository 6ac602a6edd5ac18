#pragma once
// Vorlix's own icon, drawn from the picture the desktop entry installs.
#include <QIcon>

QIcon VorlixIcon();
