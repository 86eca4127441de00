#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/command_states.h"
#include "app/command_table.h"
#include "app/convert_panel.h"
#include "app/program_icon.h"
#include "app/progress_bar.h"
#include "app/project_links.h"
#include "convert/policies.h"

namespace vantorm {
namespace {

// The menu text without the key shown after the tab; the action shows its own shortcut.
QString MenuText(const CommandText& command) {
    const QString text = command.menuText;
    const auto tab = text.indexOf('\t');
    return tab < 0 ? text : text.left(tab);
}

}  // namespace

MainFrame::MainFrame(ProgramEnvironment environment, QWidget* parent)
    : QMainWindow(parent), environment_(std::move(environment)) {
    setWindowTitle("Vantorm");
    setWindowIcon(ProgramIcon());
    panel_ = new ConvertPanel(*environment_.components, *environment_.shutdown,
                              SettingsStore(environment_.settingsFile), *this, this);
    panel_->setObjectName("ConvertPanel");
    setCentralWidget(panel_);
    BuildActions();
    BuildMenus();
    BuildToolBar();
    BuildStatusBar();
    for (CommandId id : {CommandId::SelectAll, CommandId::Delete, CommandId::MoveUp, CommandId::MoveDown})
        actions_[id]->setEnabled(false);

    commandUpdate_ = new QTimer(this);
    commandUpdate_->setSingleShot(true);
    commandUpdate_->setInterval(0);
    connect(commandUpdate_, &QTimer::timeout, this, &MainFrame::UpdateCommandStates);
    connect(panel_, &ConvertPanel::CommandStatesChanged, this, &MainFrame::ScheduleCommandUpdate);
    connect(panel_, &ConvertPanel::ContextMenuRequested, this, &MainFrame::ShowContextMenu);

    setMinimumSize(400, 400);
    resize(400, 400);
    setAcceptDrops(true);
}

MainFrame::~MainFrame() {
    // The worker must be done with the windows while this window is still whole.
    commandUpdate_->stop();
    panel_->DetachFromWorker();
}

void MainFrame::BuildActions() {
    for (const CommandText& command : CommandTexts()) {
        auto* action = new QAction(MenuText(command), this);
        action->setObjectName(QString("Command%1").arg(static_cast<int>(command.id)));
        if (command.shortcut[0] != '\0') action->setShortcut(QKeySequence(command.shortcut));
        if (command.prompt[0] != '\0') action->setStatusTip(command.prompt);
        if (command.tooltip[0] != '\0') action->setToolTip(command.tooltip);
        const CommandId id = command.id;
        if (id == CommandId::AddFiles || id == CommandId::Delete || id == CommandId::MoveUp ||
            id == CommandId::MoveDown || id == CommandId::Convert || id == CommandId::Stop)
            action->setIcon(ToolbarIcon(id));
        if (id == CommandId::ToggleToolbar || id == CommandId::ToggleStatusBar) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        actions_[id] = action;
        addAction(action);  // keys work while the menus are hidden too
    }
}

void MainFrame::BuildMenus() {
    auto add = [this](const QString& title, std::initializer_list<int> ids) {
        QMenu* menu = menuBar()->addMenu(title);
        for (int id : ids) {
            if (id == 0)
                menu->addSeparator();
            else
                menu->addAction(actions_.at(static_cast<CommandId>(id)));
        }
        menus_.push_back(menu);
    };
    using C = CommandId;
    auto n = [](C id) { return static_cast<int>(id); };
    add("&File", {n(C::AddFiles), 0, n(C::Exit)});
    add("&Edit", {n(C::Delete), 0, n(C::SelectAll), 0, n(C::MoveUp), n(C::MoveDown), 0, n(C::ChangeOutputPath)});
    add("&Actions", {n(C::Convert), n(C::ConvertAll), 0, n(C::Stop)});
    add("&Options", {n(C::Settings)});
    add("&View", {n(C::ToggleToolbar), n(C::ToggleStatusBar)});
    add("&Help", {n(C::HelpContents), 0, n(C::WebPage), 0, n(C::About)});
}

QMenu* MainFrame::Menu(const QString& title) const {
    for (QMenu* menu : menus_)
        if (menu->title() == title) return menu;
    return nullptr;
}

void MainFrame::BuildToolBar() {
    toolBar_ = new QToolBar("Toolbar", this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
    toolBar_->setIconSize(QSize(16, 16));
    for (CommandId id : {CommandId::AddFiles, CommandId::Delete, CommandId::MoveUp, CommandId::MoveDown})
        toolBar_->addAction(actions_[id]);
    toolBar_->addSeparator();
    toolBar_->addAction(actions_[CommandId::Convert]);
    toolBar_->addAction(actions_[CommandId::Stop]);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    connect(actions_[CommandId::ToggleToolbar], &QAction::toggled, toolBar_, &QWidget::setVisible);
}

void MainFrame::BuildStatusBar() {
    statusText_ = new QLabel("Ready", this);
    statusText_->setObjectName("StatusText");
    statusBar()->addWidget(statusText_, 1);
    progress_ = new InvertedTextProgressBar(this);
    progress_->setObjectName("Progress");
    progress_->setMaximumHeight(statusText_->sizeHint().height() + 4);
    statusBar()->addWidget(progress_, 1);
    progress_->hide();
    statusBar()->setSizeGripEnabled(true);
    connect(actions_[CommandId::ToggleStatusBar], &QAction::toggled, statusBar(), &QWidget::setVisible);
}

bool MainFrame::Start() {
    const bool started = panel_->StartConversionState();
    if (!started) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    UpdateCommandStates();
    return started;
}

void MainFrame::ShowSinglePane(const QString& text) {
    progress_->hide();
    statusText_->setMinimumWidth(0);
    statusText_->setMaximumWidth(QWIDGETSIZE_MAX);
    statusText_->setText(text);
}

void MainFrame::HandleMessage(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) {
    switch (message) {
    case UM_REFRESH_UI: UpdateCommandStates(); return;
    case UM_FRAMES_START:
        statusText_->setFixedWidth(100);
        progress_->setValue(0);
        progress_->show();
        panel_->ShowPreviewTab();
        break;
    case UM_PROGRESS:
    case UM_FINISH_PROGRESS:
        if (wParam == static_cast<std::uintptr_t>(kQueueWorkedOff))
            ShowSinglePane("Ready");
        else
            progress_->setValue(static_cast<int>(std::min<std::uintptr_t>(wParam, 100)));
        break;
    case UM_OPEN_TICK: statusText_->setText("Loading" + QString(static_cast<int>(std::min<std::uintptr_t>(wParam, 3)), '.')); break;
    case UM_ITEM_STATE:
        if (wParam == 0) statusText_->setText("Converting");
        else if (wParam == 1) statusText_->setText("Error");
        else if (wParam == 2) statusText_->setText(lParam != 0 ? "Canceled" : "Completed");
        break;
    default: return;
    }
    ScheduleCommandUpdate();
}

void MainFrame::BringToFront() {
    showNormal();
    raise();
    activateWindow();
}

void MainFrame::ScheduleCommandUpdate() { commandUpdate_->start(); }

void MainFrame::UpdateCommandStates() {
    for (const auto& [id, enabled] : CommandStates(panel_->CommandInputsNow())) actions_[id]->setEnabled(enabled);
    ConvertListView* view = panel_->CurrentView();
    if (view != nullptr && !view->hasFocus() && QApplication::activeModalWidget() == nullptr &&
        QApplication::activePopupWidget() == nullptr)
        view->setFocus();
}

std::unique_ptr<QMenu> MainFrame::ContextMenuFor(int row) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("ContextMenu");
    struct Item {
        CommandId id;
        const char* text;
    };
    const Item items[] = {
        {CommandId::Delete, "&Delete\tDel"},         {CommandId::MoveUp, "Move &Up\tCtrl+Up"},
        {CommandId::MoveDown, "Move Do&wn\tCtrl+Down"}, {CommandId::ChangeOutputPath, "Change Output &Path"},
        {CommandId::ConvertSettings, "Convert &Settings..."}, {CommandId::Convert, "Con&vert"},
        {CommandId::CancelConvert, "&Cancel Convert"},
    };
    for (const Item& item : items) {
        if (item.id != CommandId::MoveDown) {
            if (item.id != CommandId::Delete) menu->addSeparator();
        }
        QAction* action = menu->addAction(item.text);
        action->setObjectName(QString("Context%1").arg(static_cast<int>(item.id)));
        action->setEnabled(actions_[item.id]->isEnabled());
        const CommandId id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        if (id == CommandId::CancelConvert) {
            ConvertListView* view = panel_->CurrentView();
            const ItemStatus status = view != nullptr ? view->Model().ShownStatus(row) : ItemStatus::Idle;
            action->setEnabled(status == ItemStatus::Queueing || status == ItemStatus::Converting);
        }
    }
    return menu;
}

void MainFrame::ShowContextMenu(int row, const QPoint& globalPos) {
    HandleMessage(UM_REFRESH_UI, 0, 0);
    std::unique_ptr<QMenu> menu = ContextMenuFor(row);
    menu->exec(globalPos);
}

void MainFrame::RunCommand(CommandId id) {
    // Keys reach disabled commands' handlers only through their actions, which Qt blocks; a
    // command that arrives otherwise is checked against the current state once more.
    UpdateCommandStates();
    if (!actions_[id]->isEnabled()) return;
    switch (id) {
    case CommandId::AddFiles: panel_->AddFiles(); break;
    case CommandId::Exit: close(); break;
    case CommandId::Delete: panel_->Delete(); break;
    case CommandId::SelectAll: panel_->SelectAll(); break;
    case CommandId::MoveUp: panel_->MoveUp(); break;
    case CommandId::MoveDown: panel_->MoveDown(); break;
    case CommandId::ChangeOutputPath: panel_->ChangeOutputPath(); break;
    case CommandId::Convert: panel_->Convert(false); break;
    case CommandId::ConvertAll: panel_->Convert(true); break;
    case CommandId::Stop: panel_->Stop(); break;
    case CommandId::Settings: panel_->EditSettings(); break;
    case CommandId::ToggleToolbar:
    case CommandId::ToggleStatusBar: break;  // the actions' toggled signals show and hide the bars
    case CommandId::HelpContents: OpenHelp(); break;
    case CommandId::WebPage: OpenAddress(kWebPageAddress); break;
    case CommandId::About: ShowAbout(); break;
    case CommandId::ConvertSettings: panel_->EditEntrySettings(); break;
    case CommandId::CancelConvert: panel_->CancelConvertFocused(); break;
    }
    ScheduleCommandUpdate();
}

void MainFrame::OpenHelp() {
    if (environment_.helpIndex.empty()) return;
    OpenAddress(QUrl::fromLocalFile(QString::fromStdString(environment_.helpIndex.string())).toString());
}

void MainFrame::OpenAddress(const QString& address) {
    if (environment_.openAddress) environment_.openAddress(address);
}

void MainFrame::ShowAbout() {
    AboutDialog about([this](const QString& address) { OpenAddress(address); },
                      QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : this);
    about.setObjectName("AboutDialog");
    about.exec();
}

void MainFrame::closeEvent(QCloseEvent* event) {
    if (!QuitCheck(panel_->Context(), panel_->FrontEnd())) {
        event->ignore();
        return;
    }
    // The worker may still be ending its walk: what it says from now on no longer reaches the
    // windows, so a program that is closing starts no shutdown countdown.
    panel_->DetachFromWorker();
    event->accept();
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    panel_->AddFilesToCurrentList(DroppedFiles(event->mimeData()));
    event->acceptProposedAction();
}

}  // namespace vantorm
