/*
 * Looks up command texts in the string table; one string holds prompt and tooltip separated by a
 * line break, and without a break serves as both.
 */
#include "waveform/gui/wave_commands.h"

#include <QStringList>

#include "base/string_table.h"

namespace {

QString Part(int id, int index) {
    const QString text = QString::fromStdString(LoadString(id));
    const auto parts = text.split('\n');
    return index < parts.size() ? parts[index] : text;
}

}  // namespace

QString WaveMenuText(int id) {
    return QString::fromStdString(LoadString(1000000 + id));
}

QString WavePrompt(int id) {
    return Part(id, 0);
}

QString WaveTooltip(int id) {
    return Part(id, 1);
}
