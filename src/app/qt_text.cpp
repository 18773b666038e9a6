/*
 * Looks up a string table entry and converts it for the widgets.
 */
#include "app/qt_text.h"

#include "base/string_table.h"

QString Text(int id) {
    return ToQ(LoadString(id));
}
