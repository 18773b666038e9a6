/*
 * Puts a pin status list window over the connected demo board and works it with synthetic mouse
 * and key events. SetUp builds the board, connects the project, then makes the host and the frame
 * on top of them. Show supplies the list that both the window and RowOf read, so a test calls it
 * before asking for rows. Cells are addressed by row and column of the view's model.
 */
#include "window_fixture.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <chrono>

#include "model/device.h"

// Compares ports of one device only. It leaves out the port itself and those already in out, so
// repeated calls with the same list add no duplicates. A port without a control cell adds nothing.
void WindowTestHost::CollectPortsSharingControlCell(const std::shared_ptr<CPort>& port,
                                                    PortPtrList& out) {
    if (!port->HasControlCell())
        return;
    const auto device = port->LockDevice();
    for (const auto& other : device->GetPorts())
        if (other != port && other->HasControlCell() &&
            other->GetControlCell() == port->GetControlCell() &&
            std::find(out.begin(), out.end(), other) == out.end())
            out.push_back(other);
}

void PinStatusWindowTest::SetUp() {
    board = DemoBoard(library);
    // One instant is captured and returned for each query, so the board's time source stands still
    // during a test.
    const auto frozen = std::chrono::steady_clock::now();
    board->SetTimeSource([frozen] { return frozen; });
    ASSERT_NO_FATAL_FAILURE(Start(board));
    ASSERT_NO_FATAL_FAILURE(ConnectDemoProject());
    auto made = std::make_unique<WindowTestHost>(project.Devices(), *engine);
    // The raw pointer is taken before the move below gives the host away. It is valid only as long
    // as the frame's host lives.
    host = made.get();
    frame = std::make_unique<CPortListFrame>(kind, std::move(made));
    frame->show();
}

void PinStatusWindowTest::TearDown() {
    // Destroys the window while the project and engine it was built on still exist. The host
    // pointer must not be used after this.
    frame.reset();
}

void PinStatusWindowTest::Show(const PortPtrList& ports) {
    list = std::make_shared<CPortList>("list 1");
    list->AddPorts(ports);
    frame->SetPortList(list);
}

int PinStatusWindowTest::RowOf(const std::shared_ptr<CPort>& port) const {
    // Matches by the port's index in the list. Group rows are skipped before the cast, which holds
    // only for pins, and -1 means that no row shows the port.
    const auto& rows = list->GetSignals();
    const int index = list->IndexOfPort(port.get());
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (!rows[row]->IsGroup() && static_cast<const CPin&>(*rows[row]).GetPortIndex() == index)
            return static_cast<int>(row);
    return -1;
}

QModelIndex PinStatusWindowTest::Cell(int row, int column) const {
    return frame->View().Model().index(row, column);
}

QString PinStatusWindowTest::Text(int row, int column) const {
    return Cell(row, column).data(Qt::DisplayRole).toString();
}

bool PinStatusWindowTest::Marked(int row) const {
    return Cell(row, kColumnName).data(Qt::BackgroundRole).value<QColor>() ==
           CPortListModel::kChangedColor;
}

void PinStatusWindowTest::Click(int row, int column) {
    QTableView& table = frame->View().Table();
    // Scrolling comes first because a row out of sight has its rectangle outside the viewport,
    // where the click would miss it.
    table.scrollTo(Cell(row, column));
    const QRect rect = table.visualRect(Cell(row, column));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rect.center());
}

QComboBox* PinStatusWindowTest::OpenBox(int row, int column) {
    Click(row, column);
    QTableView& table = frame->View().Table();
    return qobject_cast<QComboBox*>(table.indexWidget(Cell(row, column)));
}

void PinStatusWindowTest::Choose(int row, int column, const QString& entry) {
    QComboBox* box = OpenBox(row, column);
    ASSERT_NE(box, nullptr) << "no editor at " << row << ", " << column;
    // findText gives -1 for an entry the box does not offer.
    const int at = box->findText(entry);
    ASSERT_GE(at, 0) << entry.toStdString();
    // As the user does: open the list, move to the entry and press Enter.
    box->showPopup();
    QAbstractItemView* entries = box->view();
    entries->setCurrentIndex(entries->model()->index(at, box->modelColumn()));
    QTest::keyClick(entries, Qt::Key_Return);
    QApplication::processEvents();
}

void PinStatusWindowTest::DriveInWindow(int row, const QString& level) {
    // The check cell is clicked only when it is not checked yet, since a second click would toggle
    // it off.
    if (Cell(row, kColumnCheck).data(Qt::CheckStateRole).toInt() != Qt::Checked)
        Click(row, kColumnCheck);
    ASSERT_NO_FATAL_FAILURE(Choose(row, kColumnOutput, level));
}
