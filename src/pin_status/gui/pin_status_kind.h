#pragma once

#include <memory>

#include "app/document_kind.h"

// The pin status list window as a document kind (registered with the program by this
// library; tests that replace the kinds put it back with this).
std::unique_ptr<CDocumentKind> MakePinStatusListKind();
