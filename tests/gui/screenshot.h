#pragma once

#include <QString>

class QWidget;

// Saves the widget as <screenshot folder>/<window>-<lang>.png, where lang is "en" or "ja"
// after the string table's language. The folder is the build's screenshots folder (set by
// the test's environment). Returns the file's path, empty when it could not be written.
QString SaveScreenshot(QWidget& widget, const QString& window);
// Lets pending paint and layout events run so the grab shows the finished window.
void SettleWindow(QWidget& widget);
