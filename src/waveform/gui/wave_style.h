#pragma once

#include <QColor>
#include <QFont>

// The display style of the waveform panes and the layout both panes share.
namespace wave_style {

inline const QColor kInput{255, 0, 0};    // a pin sampled as input
inline const QColor kOutput{0, 255, 0};   // a pin sampled as output
inline const QColor kHighZ{0, 255, 255};  // a high-impedance value
inline const QColor kRowBackground{0, 0, 0};
inline const QColor kAxis{255, 255, 255};  // black when printing
inline const QColor kHeaderBackground{0, 0, 0};
inline const QColor kCursor{0, 127, 0};
inline const QColor kMarker1{0, 127, 191};
inline const QColor kMarker2{191, 127, 0};
inline const QColor kNameText{255, 255, 255};
inline const QColor kNameBackground{0, 0, 0};

inline constexpr int kLevelInset = 3;    // a high level 3 pixels below the row top
inline constexpr int kBusTextInset = 2;  // a group's text 3 + 2 pixels below the row top
inline constexpr int kNameMargin = 5;
inline constexpr int kNameColumnWidth = 200;

// The panes' font: "MS UI Gothic" 10 pt where it exists, else a Japanese-capable Gothic.
QFont PaneFont();

}  // namespace wave_style

// The layout preferences of every waveform pane. The row height is set from the wave view's
// font when a wave view is made.
struct CWaveCommonPreferences {
    int headerHeight = 20;
    int rowHeight = 30;
};
CWaveCommonPreferences& WavePreferences();
