/*
 * Swaps fake document kinds and a fake scripting part in for the registered ones, and keeps the
 * previous ones to put back on destruction.
 */
#include "fake_parts.h"

#include <QWidget>

#include "app/tarvis_app.h"

QWidget* FakeScripting::CreatePane(CTarvisApp&, QWidget* parent) {
    return new QWidget(parent);
}

namespace {

constexpr DocumentKindId kAllKinds[] = {DocumentKindId::WaveViewer, DocumentKindId::Waveform,
                                        DocumentKindId::PinStatusList,
                                        DocumentKindId::ConnectionTest};

}  // namespace

FakeParts::FakeParts() {
    for (DocumentKindId id : kAllKinds)
        m_previousKinds.push_back(AddDocumentKind(std::make_unique<FakeKind>(id)));
    auto scripting = std::make_unique<FakeScripting>();
    // Noted before the move, since ownership passes to the registry and this pointer is the only
    // typed access left.
    m_scripting = scripting.get();
    m_previousScripting = SetScriptingPart(std::move(scripting));
}

FakeParts::~FakeParts() {
    // The saved kinds were pushed in the order of kAllKinds, so index k matches in both. An empty
    // slot means nothing was registered before.
    for (std::size_t k = 0; k < std::size(kAllKinds); ++k) {
        RemoveDocumentKind(kAllKinds[k]);
        if (m_previousKinds[k])
            AddDocumentKind(std::move(m_previousKinds[k]));
    }
    SetScriptingPart(std::move(m_previousScripting));
}

FakeKind& FakeParts::Kind(DocumentKindId id) {
    // The cast holds only while the fakes are registered.
    return static_cast<FakeKind&>(*CTarvisApp::FindKind(id));
}
