#include "pin_status/gui/port_list_editors.h"

#include <QComboBox>
#include <QLineEdit>

#include "app/qt_text.h"
#include "model/string_ids.h"
#include "pin_status/gui/port_list_rows.h"

CPortListEditors::CPortListEditors(const CPortListRows& rows, QObject* parent)
    : QStyledItemDelegate(parent), m_rows(rows) {}

QWidget* CPortListEditors::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
    if (index.column() == kColumnOutput && m_rows.At(index.row()).group) {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(kGroupValueEdit);
        return edit;
    }
    auto* box = new QComboBox(parent);
    if (index.column() == kColumnDirection) {
        box->setObjectName(kDirectionBox);
        box->addItems({Text(kIdsInput), Text(kIdsOutput)});
    } else {
        box->setObjectName(kOutputBox);
        for (const std::string& choice : m_rows.OutputChoices(index.row()))
            box->addItem(ToQ(choice));
    }
    // A choice commits at once, as Enter does.
    connect(box, &QComboBox::activated, this, [this, box] {
        auto* self = const_cast<CPortListEditors*>(this);
        Q_EMIT self->commitData(box);
        Q_EMIT self->closeEditor(box);
    });
    return box;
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
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
    else if (auto* box = qobject_cast<QComboBox*>(editor); box && box->currentIndex() >= 0)
        model->setData(index, box->currentText(), Qt::EditRole);
}
