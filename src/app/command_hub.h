#pragma once

#include <vector>

#include "app/document_kind.h"

class CCommandRegistry;
class CTarvisApp;

// The commands of the main menu, the toolbars and the project tree's context menu, each with
// its update rule, and the main menu bar that shows them.
void RegisterMainCommands(CTarvisApp& app, CCommandRegistry& registry);
std::vector<CMenuSpec> MainMenuBar();
