#include "pin_status/gui/port_list_editors.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QWheelEvent>

#include "app/qt_text.h"
#include "model/string_ids.h"
#include "pin_status/gui/port_list_rows.h"

namespace {

// Set on an editor whose value is to be written: the view also asks for the value when the
// editor merely loses the focus or the current cell moves.
constexpr const char* kCommitted = "committed";

// A drop-down box that tells a choice from its open list apart from a step through its
// entries by key or wheel while it is closed; QComboBox reports both as activated.
class ChoiceBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    bool IsStepping() const { return m_stepping; }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QScopedValueRollback stepping(m_stepping, true);
        QComboBox::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        const QScopedValueRollback stepping(m_stepping, true);
        QComboBox::wheelEvent(event);
    }

private:
    bool m_stepping = false;
};

}  // namespace

CPortListEditors::CPortListEditors(const CPortListRows& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows) {}

QWidget* CPortListEditors::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    if (index.column() == kColumnOutput && m_rows.At(index.row()).group) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(kGroupValueEdit);
        return edit;
    }
    auto* box = new ChoiceBox(parent);
    if (index.column() == kColumnDirection) {
        box->setObjectName(kDirectionBox);
        box->addItems({Text(kIdsInput), Text(kIdsOutput)});
    } else {
        box->setObjectName(kOutputBox);
        for (const std::string& choice : m_rows.OutputChoices(index.row()))
            box->addItem(ToQ(choice));
    }
    // A choice from the open list commits at once, as Enter does; a step of the closed box
    // only shows the entry until Enter.
    connect(box, &QComboBox::activated, this, [this, box] {
        if (!box->IsStepping())
            const_cast<CPortListEditors*>(this)->Commit(box);
    });
    return box;
}

void CPortListEditors::Commit(QWidget* editor) {
    editor->setProperty(kCommitted, true);
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor);
}

bool CPortListEditors::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                Commit(editor);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                Q_EMIT closeEditor(editor);
                return true;
            default:
                break;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

void CPortListEditors::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
        edit->selectAll();
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        box->setCurrentIndex(box->findText(text));
    }
}

void CPortListEditors::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const {
    if (!editor->property(kCommitted).toBool())
        return;
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
    else if (auto* box = qobject_cast<QComboBox*>(editor); box && box->currentIndex() >= 0)
        model->setData(index, box->currentText(), Qt::EditRole);
}
