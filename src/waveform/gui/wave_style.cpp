/*
 * Supplies the font of the waveform panes and one set of layout preferences that all callers share
 * and may change.
 */
#include "waveform/gui/wave_style.h"

#include <QStringList>

QFont wave_style::PaneFont() {
    QFont font;
    font.setFamilies(
        QStringList{"MS UI Gothic", "IPAGothic", "IPAPGothic", "Noto Sans CJK JP", "DejaVu Sans"});
    font.setPointSize(10);
    return font;
}

CWaveCommonPreferences& WavePreferences() {
    static CWaveCommonPreferences preferences;
    return preferences;
}
