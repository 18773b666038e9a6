#pragma once

#include "base/string_table.h"

// Qt's own texts (file dialogs, standard buttons, context menus of edit fields) in the
// program's language, from the translations installed with Qt. English removes them again.
// Returns false when Japanese was asked for and no translation of Qt's texts is installed:
// those texts then stay English.
bool InstallFrameworkTranslations(Language language);
