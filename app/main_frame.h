#pragma once

#include <QMainWindow>
#include <map>
#include <memory>

#include "app/command_ids.h"
#include "app/program_environment.h"
#include "app/window_front_end.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace vantorm {

class ConvertPanel;
class InvertedTextProgressBar;

// The program's window: menus, toolbar, status bar with its progress bar, and the convert panel.
// It routes the commands, shows the conversion's progress from the private messages, keeps the
// commands' states current and guards closing while converting.
class MainFrame : public QMainWindow, public FrameMessages {
    Q_OBJECT
public:
    explicit MainFrame(ProgramEnvironment environment, QWidget* parent = nullptr);
    ~MainFrame() override;

    // Starts the conversion state; when a part fails, the window closes after the failure's box.
    bool Start();

    void HandleMessage(PrivateMessage message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void BringToFront() override;

    void RunCommand(CommandId id);
    // The command-state update: enables and disables the commands for the current list.
    void UpdateCommandStates();

    ConvertPanel& Panel() { return *panel_; }
    QAction* Action(CommandId id) const { return actions_.at(id); }
    QToolBar* ToolBar() const { return toolBar_; }
    QMenu* Menu(const QString& title) const;
    QLabel* StatusText() const { return statusText_; }
    InvertedTextProgressBar* Progress() const { return progress_; }
    // The context menu of a row; "&Cancel Convert" is enabled for a Queueing or Converting entry.
    std::unique_ptr<QMenu> ContextMenuFor(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildActions();
    void BuildMenus();
    void BuildToolBar();
    void BuildStatusBar();
    void ShowSinglePane(const QString& text);
    void ScheduleCommandUpdate();
    void ShowContextMenu(int row, const QPoint& globalPos);
    void OpenHelp();
    void ShowAbout();
    void OpenAddress(const QString& address);

    ProgramEnvironment environment_;
    ConvertPanel* panel_;
    std::map<CommandId, QAction*> actions_;
    std::vector<QMenu*> menus_;
    QToolBar* toolBar_ = nullptr;
    QLabel* statusText_ = nullptr;
    InvertedTextProgressBar* progress_ = nullptr;
    QTimer* commandUpdate_ = nullptr;
};

}  // namespace vantorm
