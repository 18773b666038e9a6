#pragma once

#include <QIcon>

// The toolbar image of a waveform command, drawn in code; the cursor and marker commands
// carry a vertical line in their line's colour.
QIcon WaveCommandIcon(int id);
