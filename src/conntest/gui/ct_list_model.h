#pragma once

#include <QAbstractTableModel>
#include <QColor>

class CConnectionTest;
class CConnectionTestDoc;
class CCTBaseInfo;

// Cell colours of the connection test's list.
inline const QColor kCtErrorColor{255, 200, 220};
inline const QColor kCtChangedColor{189, 180, 237};
inline const QColor kCtNgColor{255, 200, 220};
inline const QColor kCtOkColor{204, 233, 102};

// The display rows of the document's test as an eight-column table: texts, the cells'
// state colours (error, edited, result) and their tool tips. Read-only; edits go through the
// document. Reset whenever the document updates its view.
class CConnectionTestListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CConnectionTestListModel(const CConnectionTestDoc& doc, QObject* parent = nullptr);

    // The rows of the test again.
    void Reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The cell's text as the list shows it (the whole text, also for scripts).
    QString CellText(int row, int column) const;
    QColor CellColor(int row, int column) const;
    QString CellToolTip(int row, int column) const;

private:
    const CConnectionTest* Test() const;
    static QColor StateColor(const CCTBaseInfo& item);

    const CConnectionTestDoc& m_doc;
    int m_rows = 0;
};
