#pragma once

#include <QIcon>

// The program's icon: a chip on a board between two probe leads, drawn at the usual sizes.
QIcon ProgramIcon();
