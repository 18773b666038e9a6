#include "app/document_kind.h"

#include <algorithm>

namespace {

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

void AddDocumentKind(std::unique_ptr<CDocumentKind> kind) {
    auto& kinds = Kinds();
    const auto same = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const auto& k) { return k->Id() == kind->Id(); });
    if (same != kinds.end())
        *same = std::move(kind);
    else
        kinds.push_back(std::move(kind));
}
