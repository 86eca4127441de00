#pragma once

#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "app/command_states.h"
#include "app/convert_list_model.h"
#include "app/convert_list_view.h"
#include "app/preview_pane.h"
#include "app/program_components.h"
#include "app/window_front_end.h"
#include "convert/convert_context.h"
#include "convert/convert_worker.h"
#include "convert/settings_store.h"

class QMimeData;
class QTabWidget;

namespace vantorm {

// The local files of a drop, in the order the drop gives them.
QStringList DroppedFiles(const QMimeData* data);

// The main window's client: the six convert lists and the preview pane as seven tabs. It owns the
// conversion state (the context and the worker) and carries out the list commands.
class ConvertPanel : public QWidget {
    Q_OBJECT
public:
    ConvertPanel(ProgramComponents& components, SystemShutdown& shutdown, SettingsStore store,
                 FrameMessages& frame, QWidget* parent = nullptr);
    ~ConvertPanel() override;

    // Starts the worker, creates the components, lists the compressors and loads the settings.
    // Shows "Initialization Error" or "Init Components Error" and returns false when a part fails.
    bool StartConversionState();

    ConvertContext& Context() { return context_; }
    ConvertFrontEnd& FrontEnd() { return *frontEnd_; }
    QTabWidget* Tabs() const { return tabs_; }
    PreviewPane& Preview() { return *preview_; }
    ConvertListView* View(OutputType type) const { return views_[static_cast<std::size_t>(type)]; }
    ConvertListModel& Model(OutputType type) { return *models_[static_cast<std::size_t>(type)]; }
    // The current tab's list, or null on the preview tab.
    ConvertListView* CurrentView() const;
    bool PreviewTabCurrent() const;
    void ShowPreviewTab();

    CommandInputs CommandInputsNow() const;

    // Adds files to the current tab's list, in order; nothing on the preview tab.
    void AddFilesToCurrentList(const QStringList& paths);
    // The list commands.
    void AddFiles();
    void SelectAll();
    void MoveUp();
    void MoveDown();
    void Convert(bool allRows);
    void Stop();
    void Delete();
    void CancelConvertFocused();
    void ChangeOutputPath();
    void EditSettings();
    void EditEntrySettings();

    // The worker's calls no longer reach the windows; waits for it to stop converting.
    void DetachFromWorker();

    // Brings a list's rows in line with its entries after a row update.
    void RefreshList(OutputType type);
    void RefreshAllLists();

signals:
    void ContextMenuRequested(int row, const QPoint& globalPos);
    void CommandStatesChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnTabChanged(int index);
    std::function<bool(std::uint32_t, std::vector<std::uint8_t>&, QWidget*)> CompressorConfigurator();
    void ShutdownConversionState();

    // The worker converts through the components' converter, which exists once they are created.
    class ComponentConverter : public EntryConverter {
    public:
        explicit ComponentConverter(ProgramComponents& components) : components_(components) {}
        bool ConvertEntry(ConvertItem& item) override {
            EntryConverter* converter = components_.Converter();
            return converter != nullptr && converter->ConvertEntry(item);
        }

    private:
        ProgramComponents& components_;
    };

    ProgramComponents& components_;
    ComponentConverter converter_{components_};
    SystemShutdown& shutdown_;
    SettingsStore store_;
    ConvertContext context_;
    std::unique_ptr<WindowFrontEnd> frontEnd_;
    std::unique_ptr<ConvertWorker> worker_;
    QTabWidget* tabs_;
    PreviewPane* preview_;
    std::array<ConvertListModel*, kOutputTypeCount> models_{};
    std::array<ConvertListView*, kOutputTypeCount> views_{};
    bool componentsCreated_ = false;
};

}  // namespace vantorm
