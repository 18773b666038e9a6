#pragma once

#include <optional>
#include <string>

class QWidget;

// "Change Port Name" (347): the new name of one port, nothing on Cancel. OK needs a name.
std::optional<std::string> RunPortAliasDialog(const std::string& name, QWidget* parent);
// "Change Port Name" / "Save Modified Port Name" (346): the path of a port name definition
// file to read, or to write in save mode; nothing on Cancel. OK needs a path.
std::optional<std::string> RunPortAliasFileDialog(bool saveMode, const std::string& path,
                                                  QWidget* parent);
