#pragma once

#include <QIcon>

// The 16-pixel image of a pin status list toolbar command; null for other ids.
QIcon PinStatusCommandIcon(int id);
