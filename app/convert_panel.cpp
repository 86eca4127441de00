#include "app/convert_panel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QVBoxLayout>
#include <system_error>

#include "app/compressor_config_dialog.h"
#include "app/settings_sheet.h"
#include "convert/output_path.h"
#include "convert/policies.h"
#include "convert/settings_persistence.h"

namespace vantorm {
namespace {

const char* TabTip(int tab) {
    switch (tab) {
    case 0: return "Convert file(s) to AVI format";
    case 1: return "Convert file(s) to MPEG1 format";
    case 2: return "Convert file(s) to VCD format";
    case 3: return "Convert file(s) to MPEG2 format";
    case 4: return "Convert file(s) to DVD format";
    case 5: return "Convert file(s) to SVCD format";
    default: return "When converting,display current convert frame";
    }
}

// Whether a chosen output would write over the input file itself.
bool IsSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    return std::filesystem::absolute(a, error).lexically_normal() == std::filesystem::absolute(b, error).lexically_normal();
}

}  // namespace

QStringList DroppedFiles(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    return paths;
}

ConvertPanel::ConvertPanel(ProgramComponents& components, SystemShutdown& shutdown, SettingsStore store,
                           FrameMessages& frame, QWidget* parent)
    : QWidget(parent), components_(components), shutdown_(shutdown), store_(std::move(store)) {
    frontEnd_ = std::make_unique<WindowFrontEnd>(context_, *this, frame);
    worker_ = std::make_unique<ConvertWorker>(context_, converter_, *frontEnd_, shutdown_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("ConvertTabs");
    tabs_->setDocumentMode(false);
    tabs_->tabBar()->setUsesScrollButtons(true);
    layout->addWidget(tabs_);
    for (int t = 0; t < kOutputTypeCount; ++t) {
        const auto type = static_cast<OutputType>(t);
        auto* model = new ConvertListModel(context_.List(type), context_.queue, this);
        auto* view = new ConvertListView(*model, tabs_);
        view->setObjectName(QString("List%1").arg(1001 + t));
        models_[static_cast<std::size_t>(t)] = model;
        views_[static_cast<std::size_t>(t)] = view;
        const std::string_view text = TabText(type);
        tabs_->addTab(view, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            const QModelIndex index = view->indexAt(pos);
            if (index.isValid()) emit ContextMenuRequested(index.row(), view->viewport()->mapToGlobal(pos));
        });
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &ConvertPanel::CommandStatesChanged);
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &ConvertPanel::CommandStatesChanged);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ConvertPanel::CommandStatesChanged);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ConvertPanel::CommandStatesChanged);
        connect(model, &QAbstractItemModel::dataChanged, this, &ConvertPanel::CommandStatesChanged);
    }
    preview_ = new PreviewPane(tabs_);
    preview_->setObjectName("PreviewPane");
    tabs_->addTab(preview_, "Preview");
    for (int tab = 0; tab <= kPreviewTabIndex; ++tab) tabs_->setTabToolTip(tab, TabTip(tab));
    connect(tabs_, &QTabWidget::currentChanged, this, &ConvertPanel::OnTabChanged);
    setAcceptDrops(true);
}

ConvertPanel::~ConvertPanel() {
    ShutdownConversionState();
    // The views and models refer to the lists of the context; they go before it.
    delete tabs_;
    for (ConvertListModel*& model : models_) {
        delete model;
        model = nullptr;
    }
}

bool ConvertPanel::StartConversionState() {
    bool started = true;
    if (!worker_->Start()) {
        frontEnd_->ShowMessage("Initialization Error", "Error", MessageIcon::Error);
        started = false;
    }
    if (components_.Create(context_, *frontEnd_, *preview_)) {
        componentsCreated_ = true;
    } else {
        frontEnd_->ShowMessage("Init Components Error", "Error", MessageIcon::Error);
        started = false;
    }
    context_.stopAll = 0;
    context_.stopCurrent = 0;
    context_.discardPartial = 0;
    context_.codecState.clear();
    context_.codecList = components_.EnumerateCodecs();
    LoadSettings(store_, context_.defaults, context_.general);
    context_.converting = 0;
    LoadOutputFolder(store_, context_.general);
    return started;
}

void ConvertPanel::ShutdownConversionState() {
    // The quit check has normally stopped the conversion already; the worker may still be telling
    // the windows that the queue is done. Nothing it does after this reaches the windows.
    DetachFromWorker();
    worker_->Quit();
    if (componentsCreated_) components_.Close();
    componentsCreated_ = false;
}

void ConvertPanel::DetachFromWorker() {
    context_.stopAll = 1;
    context_.stopCurrent = 1;
    frontEnd_->Detach(std::chrono::seconds(10));
}

ConvertListView* ConvertPanel::CurrentView() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < kOutputTypeCount ? views_[static_cast<std::size_t>(index)] : nullptr;
}

bool ConvertPanel::PreviewTabCurrent() const { return tabs_->currentIndex() == kPreviewTabIndex; }

void ConvertPanel::ShowPreviewTab() { tabs_->setCurrentIndex(kPreviewTabIndex); }

void ConvertPanel::OnTabChanged(int index) {
    if (index >= 0 && index < kOutputTypeCount) views_[static_cast<std::size_t>(index)]->setFocus();
    emit CommandStatesChanged();
}

CommandInputs ConvertPanel::CommandInputsNow() const {
    CommandInputs in;
    in.converting = context_.converting != 0;
    ConvertListView* view = CurrentView();
    in.previewTab = view == nullptr;
    if (view == nullptr) return in;
    in.rowCount = view->Model().rowCount();
    in.hasFocusedRow = view->FocusedRow() >= 0;
    const std::vector<int> selected = view->SelectedRows();
    in.selectedCount = static_cast<int>(selected.size());
    if (selected.size() == 1) in.singleSelectedStatus = view->Model().ShownStatus(selected[0]);
    return in;
}

void ConvertPanel::AddFilesToCurrentList(const QStringList& paths) {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    ConvertListModel& model = view->Model();
    for (const QString& path : paths) {
        auto item = MakeEntry(context_.defaults, path.toStdString(), model.List().Type(), context_.general);
        if (item) model.Append(std::move(item));
    }
}

void ConvertPanel::AddFiles() {
    if (CurrentView() == nullptr) return;
    QFileDialog dialog(window(), "Add Files");
    dialog.setObjectName("AddFilesDialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({"Media Files (*.avi *.asf *.wmv *.mpg *.mpeg *.mp4 *.mkv *.mov)", "AVI Files (*.avi)",
                           "MPEG Files (*.mpg)", "ASF Files (*.asf *.wmv)", "All Files (*)"});
    if (dialog.exec() == QDialog::Accepted) AddFilesToCurrentList(dialog.selectedFiles());
}

void ConvertPanel::SelectAll() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    view->selectAll();
    view->setFocus();
}

void ConvertPanel::MoveUp() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    const int row = view->FocusedRow();
    if (view->Model().MoveUp(row)) view->scrollTo(view->Model().index(row - 1, 0));
}

void ConvertPanel::MoveDown() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    const int row = view->FocusedRow();
    if (view->Model().MoveDown(row)) view->scrollTo(view->Model().index(row + 1, 0));
}

void ConvertPanel::Convert(bool allRows) {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    std::vector<int> rows;
    if (allRows)
        for (int row = 0; row < view->Model().rowCount(); ++row) rows.push_back(row);
    else
        rows = view->SelectedRows();
    QueueRows(context_, *frontEnd_, view->Model().List().Type(), rows);
    worker_->Post(UM_CONVERT_QUEUE);
}

void ConvertPanel::Stop() { StopConversion(context_, *frontEnd_); }

void ConvertPanel::Delete() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    view->setUpdatesEnabled(false);
    DeleteRows(context_, *frontEnd_, view->Model().List().Type(), view->SelectedRows());
    view->Model().Sync();
    view->setUpdatesEnabled(true);
}

void ConvertPanel::CancelConvertFocused() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    ConvertItem* item = view->Model().Item(view->FocusedRow());
    if (item == nullptr) return;
    CancelConvert(context_, *frontEnd_, *item);
    view->Model().Sync();
}

void ConvertPanel::ChangeOutputPath() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    const int row = view->FocusedRow();
    ConvertItem* item = view->Model().Item(row);
    if (item == nullptr) return;
    const bool avi = item->outputType == OutputType::AVI;
    QFileDialog dialog(this, "Set Output File Name");
    dialog.setObjectName("OutputFileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(avi ? QStringList{"AVI Files (*.avi)", "All Files (*)"}
                              : QStringList{"MPG Files (*.mpg)", "All Files (*)"});
    dialog.setDefaultSuffix(avi ? "avi" : "mpg");
    const std::filesystem::path shown = view->Model().OutputPathShown(row);
    dialog.setDirectory(QString::fromStdString(shown.parent_path().string()));
    dialog.selectFile(QString::fromStdString(shown.filename().string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The entry may have been deleted while the dialog was open.
    item = view->Model().Item(view->Model().List().RowOf(item));
    if (item == nullptr) return;
    const std::filesystem::path chosen = dialog.selectedFiles().front().toStdString();
    if (IsSameFile(chosen, item->inputPath)) {
        frontEnd_->ShowMessage("The output file cannot be the input file", "Error", MessageIcon::Error);
        return;
    }
    // A running conversion keeps its path; the entry takes the new one when it has ended.
    view->Model().SetPendingOutput(item, chosen);
    view->Model().Sync();
}

std::function<bool(std::uint32_t, std::vector<std::uint8_t>&, QWidget*)> ConvertPanel::CompressorConfigurator() {
    return [this](std::uint32_t fourcc, std::vector<std::uint8_t>& blob, QWidget* parent) {
        QtCompressorDialog dialog(parent);
        return components_.ConfigureCompressor(fourcc, blob, dialog);
    };
}

void ConvertPanel::EditSettings() {
    ConvertListView* view = CurrentView();
    context_.defaults.outputType = view != nullptr ? view->Model().List().Type() : OutputType::AVI;
    SheetSetup setup;
    setup.title = "Settings";
    setup.withGeneralPage = true;
    setup.typeEditable = true;
    setup.openOnGeneralPage = view == nullptr;
    setup.codecs = &context_.codecList;
    setup.configureCompressor = CompressorConfigurator();
    SettingsSheet sheet(setup, SheetValues{context_.defaults.outputType, context_.defaults.settings, context_.general, {}},
                        window());
    sheet.setObjectName("SettingsSheet");
    if (sheet.exec() != QDialog::Accepted) return;
    const SheetValues& values = sheet.Values();
    context_.general.outputFolder = values.general.outputFolder;
    context_.general.shutdownAfterDone = values.general.shutdownAfterDone;
    context_.general.deleteItemAfterDone = values.general.deleteItemAfterDone;
    context_.general.failurePolicy = values.general.failurePolicy;
    context_.defaults.outputType = values.type;
    context_.defaults.settings = values.settings;
    SaveSettings(store_, context_.defaults, context_.general);
    SaveOutputFolder(store_, context_.general);
    context_.codecState = values.codecBlob;
}

void ConvertPanel::EditEntrySettings() {
    ConvertListView* view = CurrentView();
    if (view == nullptr) return;
    const int row = view->FocusedRow();
    ConvertItem* item = view->Model().Item(row);
    // A converting entry's settings belong to its conversion.
    if (item == nullptr || view->Model().ShownStatus(row) == ItemStatus::Converting) return;
    SheetSetup setup;
    setup.title = "Settings for " + QString::fromStdString(view->Model().List().InputColumn(row));
    setup.withGeneralPage = false;
    setup.typeEditable = false;
    setup.codecs = &context_.codecList;
    setup.configureCompressor = CompressorConfigurator();
    SettingsSheet sheet(setup, SheetValues{item->outputType, item->settings, context_.general, {}}, window());
    sheet.setObjectName("EntrySettingsSheet");
    if (sheet.exec() != QDialog::Accepted) return;
    item = view->Model().Item(view->Model().List().RowOf(item));
    if (item == nullptr) return;
    const ConvertSettings chosen = sheet.Values().settings;
    if (!context_.queue.EditUnlessConverting(item, [&](ConvertItem& entry) { entry.settings = chosen; })) return;
    context_.codecState = sheet.Values().codecBlob;
}

void ConvertPanel::RefreshList(OutputType type) { models_[static_cast<std::size_t>(type)]->Sync(); }

void ConvertPanel::RefreshAllLists() {
    for (ConvertListModel* model : models_) model->Sync();
}

void ConvertPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ConvertPanel::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    AddFilesToCurrentList(DroppedFiles(event->mimeData()));
    event->acceptProposedAction();
}

}  // namespace vantorm
