#pragma once

#include <QStyledItemDelegate>

class CPortListRows;

// The in-place editors of the pin status list: the direction box ("Input", "Output"), the
// output box (exactly the values the pin allows) and the group value edit box. A choice in a
// box commits at once; Enter commits the edit box; Escape cancels.
class CPortListEditors : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Object names of the editors, after their control ids.
    static constexpr const char* kGroupValueEdit = "2";
    static constexpr const char* kDirectionBox = "3";
    static constexpr const char* kOutputBox = "4";

    CPortListEditors(const CPortListRows& rows, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

private:
    const CPortListRows& m_rows;
};
