/*
 * Keeps the process-wide list of document kinds, which owns them, and the close behaviour shared
 * by document frames.
 */
#include "app/document_kind.h"

#include <algorithm>

namespace {

// A static inside the function is built on first use, so static initialisers of other files can
// add kinds in whatever order they run.
std::vector<std::unique_ptr<CDocumentKind>>& Kinds() {
    static std::vector<std::unique_ptr<CDocumentKind>> kinds;
    return kinds;
}

}  // namespace

CDocumentFrame::CDocumentFrame(CDocumentKind& kind, QWidget* parent)
    : QMdiSubWindow(parent), m_kind(kind) {
    setAttribute(Qt::WA_DeleteOnClose);
}

CDocumentFrame::~CDocumentFrame() = default;

void CDocumentFrame::CloseWithoutAsking() {
    m_closingWithoutAsking = true;
    close();
}

std::vector<CDocumentKind*> DocumentKinds() {
    std::vector<CDocumentKind*> out;
    for (const auto& kind : Kinds()) out.push_back(kind.get());
    return out;
}

std::unique_ptr<CDocumentKind> AddDocumentKind(std::unique_ptr<CDocumentKind> kind) {
    // Removing first keeps ids unique; the new kind goes to the end of the order even when it
    // replaces one.
    std::unique_ptr<CDocumentKind> previous = RemoveDocumentKind(kind->Id());
    Kinds().push_back(std::move(kind));
    return previous;
}

std::unique_ptr<CDocumentKind> RemoveDocumentKind(DocumentKindId id) {
    auto& kinds = Kinds();
    const auto same =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k->Id() == id; });
    if (same == kinds.end())
        return nullptr;
    std::unique_ptr<CDocumentKind> removed = std::move(*same);
    kinds.erase(same);
    return removed;
}
