#pragma once

#include <QString>

#include <string>
#include <string_view>

// UTF-8 of the core <-> QString of the widgets.
inline QString ToQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString& text) {
    return text.toUtf8().toStdString();
}
// The string table's text of id in the current language.
QString Text(int id);
