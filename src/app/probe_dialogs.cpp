#include "app/probe_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "engine/probe/jtag_clock_presenter.h"
#include "engine/probe/probe_list.h"
#include "engine/probe/select_probe_presenter.h"

namespace {

constexpr int kIdsSelectProbeTitle = 1400060;
constexpr int kIdsConnect = 1400061;
constexpr int kIdsRefresh = 1400062;
constexpr int kIdsClose = 1400063;
constexpr int kIdsClockTitle = 1400064;
constexpr int kIdsLowSpeed = 1400065;
constexpr int kIdsCancelTitle = 1400066;
constexpr int kIdsCancelText = 1400067;
constexpr int kIdsElapsed = 1400068;

}  // namespace

std::optional<int> RunSelectProbeDialog(CLocalProbeInfo& probes, QWidget* parent) {
    SelectProbePresenter presenter(probes);
    presenter.Init();
    QDialog dialog(parent);
    dialog.setObjectName("selectProbe");
    dialog.setWindowTitle(Text(kIdsSelectProbeTitle));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("1069");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({ToQ(SelectProbePresenter::ColumnTitle())});
    auto fill = [&] {
        list->clear();
        for (std::size_t row = 0; row < presenter.Rows().size(); ++row)
            new QTreeWidgetItem(list, {ToQ(presenter.RowText(row))});
    };
    fill();
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* connect = buttons->addButton(Text(kIdsConnect), QDialogButtonBox::AcceptRole);
    connect->setObjectName("1070");
    auto* refresh = buttons->addButton(Text(kIdsRefresh), QDialogButtonBox::ActionRole);
    refresh->setObjectName("1071");
    auto* close = buttons->addButton(Text(kIdsClose), QDialogButtonBox::RejectRole);
    close->setObjectName("2");
    layout->addWidget(buttons);
    connect->setEnabled(presenter.ConnectEnabled());
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, &dialog, [&] {
        presenter.OnClickProbeList(list->currentIndex().isValid() ? list->currentIndex().row()
                                                                  : -1);
        connect->setEnabled(presenter.ConnectEnabled());
    });
    QObject::connect(refresh, &QPushButton::clicked, &dialog, [&] {
        if (presenter.OnRefresh())
            fill();
    });
    QObject::connect(connect, &QPushButton::clicked, &dialog, [&] {
        if (presenter.OnConnect(list->currentIndex().isValid() ? list->currentIndex().row() : -1))
            dialog.accept();
    });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    dialog.resize(360, 240);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const int connection = presenter.ChosenConnection();
    for (int at = 0; at < probes.GetCount(); ++at)
        if (static_cast<int>(probes.At(at).ConnectionNumber()) == connection)
            return at;
    return std::nullopt;
}

bool RunJtagClockDialog(JtagClockPresenter& presenter, QWidget* parent) {
    QDialog dialog(parent);
    dialog.setObjectName("jtagClock");
    dialog.setWindowTitle(Text(kIdsClockTitle));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("1030");
    for (const std::string& line : presenter.Lines()) list->addItem(ToQ(line));
    list->setCurrentRow(presenter.Selection());
    layout->addWidget(list);
    auto* low = new QHBoxLayout;
    low->addWidget(new QLabel(Text(kIdsLowSpeed), &dialog));
    auto* khz = new QSpinBox(&dialog);
    khz->setObjectName("1032");
    khz->setRange(JtagClockPresenter::kMinLowSpeedKhz, JtagClockPresenter::kMaxLowSpeedKhz);
    khz->setValue(QString::fromStdString(presenter.LowSpeedText()).toInt());
    khz->setEnabled(presenter.LowSpeedEnabled());
    khz->setSuffix(" kHz");
    low->addWidget(khz);
    layout->addLayout(low);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) {
        presenter.OnSelChange(row);
        khz->setEnabled(presenter.LowSpeedEnabled());
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        presenter.SetLowSpeedText(std::to_string(khz->value()));
        if (presenter.OnOK())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return dialog.exec() == QDialog::Accepted;
}

CCancelWindow::CCancelWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("cancelWindow");
    setWindowTitle(Text(kIdsCancelTitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(kIdsCancelText), this));
    m_command = new QLabel(this);
    m_command->setObjectName("command");
    layout->addWidget(m_command);
    m_elapsed = new QLabel(this);
    m_elapsed->setObjectName("elapsed");
    layout->addWidget(m_elapsed);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    connect(buttons, &QDialogButtonBox::rejected, this, &CCancelWindow::reject);
    layout->addWidget(buttons);
}

void CCancelWindow::Show(const std::string& commandText) {
    m_cancelled = false;
    m_command->setText(ToQ(commandText));
    m_elapsed->setText(Text(kIdsElapsed) + " 00:00:00");
    show();
    raise();
}

void CCancelWindow::SetElapsed(const std::string& elapsed) {
    m_elapsed->setText(Text(kIdsElapsed) + " " + ToQ(elapsed));
}

bool CCancelWindow::CancelPressed() {
    // The window's events (and the program's) are served while the command waits.
    QApplication::processEvents();
    return m_cancelled;
}

void CCancelWindow::Close(int) {
    hide();
}

void CCancelWindow::reject() {
    // Cancel (or Escape) asks the watch to cancel the command; the window closes when the
    // watch says so.
    m_cancelled = true;
}
