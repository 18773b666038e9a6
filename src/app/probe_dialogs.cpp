#include "app/probe_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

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
constexpr int kIdsSelectClock = 1400069;
constexpr int kIdsCancelTitle = 1400066;
constexpr int kIdsElapsed = 1400068;

// Centres the window's frame on its main window's frame. The main window may have been moved
// while a probe command served no events: its place is read from them first. Until the window
// manager has framed the window, its frame is taken to be the main window's.
void CentreOnMainWindow(QWidget& window) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QWidget* host = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    if (!host)
        return;
    window.adjustSize();
    auto marginsOf = [](const QWidget& w) {
        const QRect outer = w.frameGeometry(), inner = w.geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    };
    const QMargins margins = marginsOf(window).isNull() ? marginsOf(*host) : marginsOf(window);
    QRect outer = QRect(QPoint(), window.size()).marginsAdded(margins);
    outer.moveCenter(host->frameGeometry().center());
    window.setGeometry(
        QRect(outer.topLeft() + QPoint(margins.left(), margins.top()), window.size()));
}

// The width a window manager's title bar takes to show the window's title whole: the title
// at the window's font in bold, as title bars commonly draw it, beside the window's icon and
// its three buttons, with room to spare for a window manager's wider font.
int TitleBarWidth(const QWidget& window) {
    QFont bold = window.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int button = metrics.height() + 10;
    return metrics.horizontalAdvance(window.windowTitle()) + 4 * button + 3 * metrics.height();
}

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
    layout->addWidget(new QLabel(Text(kIdsSelectClock), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("1030");
    for (const std::string& line : presenter.Lines()) list->addItem(ToQ(line));
    list->setCurrentRow(presenter.Selection());
    layout->addWidget(list);
    // The field takes digits only and is read as the presenter reads it; the spin's steps
    // are the presenter's, so typed values are clamped only on OK.
    auto* low = new QHBoxLayout;
    auto* lowLabel = new QLabel(Text(kIdsLowSpeed), &dialog);
    lowLabel->setObjectName("1031");
    low->addWidget(lowLabel);
    auto* khz = new QLineEdit(ToQ(presenter.LowSpeedText()), &dialog);
    khz->setObjectName("1032");
    khz->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), khz));
    khz->setMaximumWidth(khz->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    low->addWidget(khz);
    auto* spin = new QWidget(&dialog);
    spin->setObjectName("1033");
    auto* spinLayout = new QVBoxLayout(spin);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    auto* up = new QToolButton(spin);
    up->setObjectName("up");
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(spin);
    down->setObjectName("down");
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {up, down}) {
        button->setAutoRepeat(true);
        button->setFixedHeight(khz->sizeHint().height() / 2);
        spinLayout->addWidget(button);
    }
    low->addWidget(spin);
    auto* unit = new QLabel(QStringLiteral("KHz"), &dialog);
    unit->setObjectName("1034");
    low->addWidget(unit);
    low->addStretch();
    layout->addLayout(low);
    auto enableLowSpeed = [&] {
        for (QWidget* w : std::initializer_list<QWidget*>{lowLabel, khz, spin, unit})
            w->setEnabled(presenter.LowSpeedEnabled());
    };
    enableLowSpeed();
    auto step = [&](int delta) {
        presenter.SetLowSpeedText(FromQ(khz->text()));
        presenter.OnDeltaPos(delta);
        khz->setText(ToQ(presenter.LowSpeedText()));
    };
    QObject::connect(up, &QToolButton::clicked, &dialog, [&] { step(1); });
    QObject::connect(down, &QToolButton::clicked, &dialog, [&] { step(-1); });
    // The arrow keys step the field as the spin does.
    for (const auto& [key, delta] : {std::pair{Qt::Key_Up, 1}, std::pair{Qt::Key_Down, -1}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), khz);
        shortcut->setContext(Qt::WidgetShortcut);
        QObject::connect(shortcut, &QShortcut::activated, &dialog, [&step, delta] { step(delta); });
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    layout->addWidget(buttons);
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog, [&](int row) {
        presenter.OnSelChange(row);
        enableLowSpeed();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        presenter.SetLowSpeedText(FromQ(khz->text()));
        if (presenter.OnOK())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // It follows the walk of the clock choices, which may have kept the probe long.
    CentreOnMainWindow(dialog);
    return dialog.exec() == QDialog::Accepted;
}

CCancelWindow::CCancelWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("cancelWindow");
    setWindowTitle(Text(kIdsCancelTitle));
    // While a probe command waits, the window's input is the only input served.
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* elapsedRow = new QHBoxLayout;
    elapsedRow->addWidget(new QLabel(Text(kIdsElapsed), this));
    m_elapsed = new QLabel(this);
    m_elapsed->setObjectName("1004");
    elapsedRow->addWidget(m_elapsed);
    elapsedRow->addStretch();
    layout->addLayout(elapsedRow);
    m_command = new QLabel(this);
    m_command->setObjectName("1005");
    layout->addWidget(m_command);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Ok)->setText(Text(1200101));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(1200102));
    connect(buttons, &QDialogButtonBox::accepted, this, &CCancelWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCancelWindow::reject);
    layout->addWidget(buttons);
    setMinimumWidth(TitleBarWidth(*this));
}

void CCancelWindow::Show(const std::string& commandText) {
    m_pressed = Press::None;
    m_command->setText(ToQ(commandText));
    m_elapsed->setText("00:00:00");
    // Centred on the main window at every showing: once shown, the window keeps the place
    // it had, which need not be on the main window.
    CentreOnMainWindow(*this);
    show();
    raise();
}

void CCancelWindow::SetElapsed(const std::string& elapsed) {
    m_elapsed->setText(ToQ(elapsed));
}

ICancelWindow::Press CCancelWindow::Serve() {
    // Painting and timers go on; the application-modal window keeps user input to itself.
    QApplication::processEvents();
    return std::exchange(m_pressed, Press::None);
}

void CCancelWindow::Close(int) {
    hide();
}

void CCancelWindow::accept() {
    // OK takes the window away and leaves the command waiting; the watch offers the window
    // again while it still waits.
    m_pressed = Press::Ok;
    hide();
}

void CCancelWindow::reject() {
    // Cancel (or Escape, or the close box) asks the watch to cancel the command; the window
    // closes when the watch says so.
    m_pressed = Press::Cancel;
}
