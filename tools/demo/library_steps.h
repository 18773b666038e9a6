#pragma once

#include <filesystem>
#include <initializer_list>

#include "demo_messages.h"
#include "engine/bsdl/bsdl_manager.h"

// Loads the supplied library beside the program when there is one, else the empty one in
// emptyFolder (whose missing lists are not reported); the user's library is userFolder.
void LoadLibrary(CBSDLManager& library, DemoMessages& messages,
                 const std::filesystem::path& emptyFolder, const std::filesystem::path& userFolder);

// Registers the BSDL files of folder into the user's library.
void RegisterParts(CBSDLManager& library, const std::filesystem::path& folder,
                   std::initializer_list<const char*> files);
