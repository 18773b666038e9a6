#pragma once

#include <QStyledItemDelegate>

class CPortListRows;

// The in-place editors of the pin status list: the direction box ("Input", "Output"), the
// output box (exactly the values the pin allows) and the group value edit box. A choice from a
// box's open list commits at once; Enter commits the open editor; an arrow key or the wheel on
// a closed box only shows another entry; Escape, Tab and a click elsewhere close the editor
// without a change.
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
    // Writes the editor's value only when it was committed (Enter or a choice).
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void Commit(QWidget* editor);

    const CPortListRows& m_rows;
};
