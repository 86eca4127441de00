#include <QAbstractButton>
#include <QDropEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <fstream>

#include "app/convert_panel.h"
#include "app/status_colors.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

class ConvertPanelTest : public QObject {
    Q_OBJECT

    static void Drop(QWidget* target, const QStringList& files) {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& file : files) urls << QUrl::fromLocalFile(file);
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        delete data;
    }
    static QStringList Column(ConvertListView* view, int column) {
        QStringList texts;
        for (int row = 0; row < view->Model().rowCount(); ++row)
            texts << view->Model().data(view->Model().index(row, column), Qt::DisplayRole).toString();
        return texts;
    }
    static void Focus(ConvertListView* view, int row) {
        view->selectionModel()->setCurrentIndex(view->Model().index(row, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private slots:
    void DroppedFilesJoinTheCurrentListOnly() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::DVD));
        Drop(&panel, {"/v/a.avi", "/v/b.wmv", "/v/c.mpg"});
        ConvertListView* dvd = panel.View(OutputType::DVD);
        QCOMPARE(Column(dvd, 0), (QStringList{"a.avi", "b.wmv", "c.mpg"}));
        QCOMPARE(Column(dvd, 1), (QStringList{"a.mpg", "b.mpg", "c.mpg.mpg"}));
        QCOMPARE(Column(dvd, 2), (QStringList{"", "", ""}));
        // A drop on the window around the panel lands in the current list as well.
        Drop(program.frame.get(), {"/v/d.avi"});
        QCOMPARE(dvd->Model().rowCount(), 4);
        panel.Tabs()->setCurrentIndex(kPreviewTabIndex);
        Drop(&panel, {"/v/e.avi"});
        for (int t = 0; t < kOutputTypeCount; ++t)
            QCOMPARE(panel.Context().lists[static_cast<std::size_t>(t)].Count(), t == 4 ? 4 : 0);
    }

    void AddFilesAddsTheChosenFilesInOrder() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::AVI));
        QStringList names;
        for (const char* name : {"e.avi", "b.avi", "d.wmv", "a.mpg", "c.asf"}) {
            std::ofstream(program.folder / name) << "x";
            names << QString("\"%1\"").arg(name);
        }
        WithModalAnswer([&] { program.frame->Action(CommandId::AddFiles)->trigger(); },
                        [&](QWidget* widget) {
                            auto* dialog = qobject_cast<QFileDialog*>(widget);
                            QVERIFY(dialog != nullptr);
                            QCOMPARE(dialog->nameFilters().front().left(13), QString("Media Files ("));
                            dialog->setDirectory(QString::fromStdString(program.folder.Path().string()));
                            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(names.join(' '));
                            QMetaObject::invokeMethod(dialog, "accept");
                        });
        const QStringList added = Column(panel.View(OutputType::AVI), 0);
        QCOMPARE(added.size(), 5);
        QCOMPARE(QSet<QString>(added.begin(), added.end()),
                 (QSet<QString>{"e.avi", "b.avi", "d.wmv", "a.mpg", "c.asf"}));
        // The inputs that already end in .avi get the extension appended, never overwritten.
        QCOMPARE(panel.View(OutputType::AVI)->Model().Item(added.indexOf("e.avi"))->outputPath,
                 program.folder / "e.avi.avi");
    }

    void MovingRowsStopsAtTheEndsAndLeavesTheQueueAlone() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::VCD));
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/b.avi", "/v/c.avi"});
        ConvertListView* view = panel.View(OutputType::VCD);
        Focus(view, 0);
        program.frame->RunCommand(CommandId::MoveUp);
        QCOMPARE(Column(view, 0), (QStringList{"a.avi", "b.avi", "c.avi"}));
        Focus(view, 2);
        program.frame->RunCommand(CommandId::MoveDown);
        QCOMPARE(Column(view, 0), (QStringList{"a.avi", "b.avi", "c.avi"}));
        // Queue c, then move it to the top: the selection moves with it, the queue order stays.
        ConvertItem* c = view->Model().Item(2);
        panel.Context().queue.Enqueue(view->Model().Item(0));
        panel.Context().queue.Enqueue(c);
        view->Model().Sync();
        program.frame->RunCommand(CommandId::MoveUp);
        program.frame->RunCommand(CommandId::MoveUp);
        QCOMPARE(Column(view, 0), (QStringList{"c.avi", "a.avi", "b.avi"}));
        QCOMPARE(Column(view, 2), (QStringList{"Queueing", "Queueing", ""}));
        QCOMPARE(view->FocusedRow(), 0);
        QCOMPARE(view->SelectedRows(), std::vector<int>{0});
        QCOMPARE(panel.Context().queue.HeadSuccessor(), c);
        panel.Context().queue.CancelQueued(c);
        panel.Context().queue.CancelQueued(view->Model().Item(1));
    }

    void ContextMenuOffersCancelConvertOnlyForQueuedEntries() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::MPEG2));
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/b.avi"});
        ConvertListView* view = panel.View(OutputType::MPEG2);
        panel.Context().queue.Enqueue(view->Model().Item(1));
        view->Model().Sync();
        auto cancelState = [&](int row) {
            Focus(view, row);
            program.frame->UpdateCommandStates();
            auto menu = program.frame->ContextMenuFor(row);
            QStringList texts;
            for (QAction* action : menu->actions()) texts << (action->isSeparator() ? "|" : action->text());
            [&] {
                QCOMPARE(texts, (QStringList{"&Delete\tDel", "|", "Move &Up\tCtrl+Up", "Move Do&wn\tCtrl+Down", "|",
                                             "Change Output &Path", "|", "Convert &Settings...", "|", "Con&vert", "|",
                                             "&Cancel Convert"}));
            }();
            return menu->actions().back()->isEnabled();
        };
        QVERIFY(!cancelState(0));
        QVERIFY(cancelState(1));
        // Cancel Convert on the queued row: it reads "Canceled" and has left the queue.
        Focus(view, 1);
        auto menu = program.frame->ContextMenuFor(1);
        menu->actions().back()->trigger();
        QCOMPARE(Column(view, 2), (QStringList{"", "Canceled"}));
        QVERIFY(panel.Context().queue.Empty());
        QCOMPARE(view->Model().data(view->Model().index(1, 0), Qt::ForegroundRole).value<QColor>(),
                 QColor(255, 204, 102));
    }

    void RightClickOnEmptySpaceShowsNoMenu() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/a.avi"});
        int requests = 0;
        connect(&panel, &ConvertPanel::ContextMenuRequested, this, [&] { ++requests; });
        ConvertListView* view = panel.View(OutputType::AVI);
        emit view->customContextMenuRequested(QPoint(5, view->viewport()->height() - 3));
        QCOMPARE(requests, 0);
        const QRect first = view->visualRect(view->Model().index(0, 0));
        bool menuShown = false;
        AnswerNextModal([&](QWidget* popup) {
            menuShown = qobject_cast<QMenu*>(popup) != nullptr;
            popup->close();
        });
        emit view->customContextMenuRequested(first.center());
        QCOMPARE(requests, 1);
        QVERIFY(menuShown);
    }

    void RowsTakeTheirStatusColour_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QColor>("color");
        QTest::newRow("idle") << 0 << QColor(0, 255, 0);
        QTest::newRow("queueing") << 1 << QColor(0, 255, 0);
        QTest::newRow("converting") << 2 << QColor(0, 153, 255);
        QTest::newRow("completed") << 3 << QColor(255, 255, 0);
        QTest::newRow("canceled") << 4 << QColor(255, 204, 102);
        QTest::newRow("error") << 5 << QColor(255, 51, 0);
    }
    void RowsTakeTheirStatusColour() {
        QFETCH(int, status);
        QFETCH(QColor, color);
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/a.avi"});
        ConvertListView* view = panel.View(OutputType::AVI);
        view->Model().Item(0)->status = static_cast<ItemStatus>(status);
        view->Model().Sync();
        QCOMPARE(view->Model().data(view->Model().index(0, 2), Qt::ForegroundRole).value<QColor>(), color);
        view->clearSelection();
        view->resize(320, 120);
        // Drawn: the row's text pixels carry the colour on the black list.
        const QImage image = view->viewport()->grab().toImage();
        const QRect row = view->visualRect(view->Model().index(0, 0));
        bool found = false;
        for (int y = row.top(); y <= row.bottom() && !found; ++y)
            for (int x = row.left(); x <= row.right() && !found; ++x) found = QColor(image.pixel(x, y)) == color;
        QVERIFY(found);
        QCOMPARE(QColor(image.pixel(image.width() - 2, image.height() - 2)), QColor(Qt::black));
    }

    void TooltipsShowFullPathsAndGoWhenTheMouseMovesOn() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/videos/holiday/clip.avi"});
        ConvertListView* view = panel.View(OutputType::AVI);
        QWidget* viewport = view->viewport();
        const QPoint output = view->visualRect(view->Model().index(0, 1)).center();
        const QPoint status = view->visualRect(view->Model().index(0, 2)).center();
        QCOMPARE(view->TipAt(view->visualRect(view->Model().index(0, 0)).center()), QString("/videos/holiday/clip.avi"));
        QCOMPARE(view->TipAt(status), QString());
        QCOMPARE(view->TipAt(QPoint(5, viewport->height() - 2)), QString());

        QHelpEvent help(QEvent::ToolTip, output, viewport->mapToGlobal(output));
        QApplication::sendEvent(viewport, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QString("/videos/holiday/clip.avi.avi"));
        QTest::mouseMove(viewport, output + QPoint(4, 3));
        QVERIFY(QToolTip::isVisible());
        QTest::mouseMove(viewport, output + QPoint(9, 0));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    void DeleteStopsAtAConvertingRowWithAWarning() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/q.avi", "/v/c.avi", "/v/d.avi"});
        ConvertListView* view = panel.View(OutputType::AVI);
        ConvertContext& context = panel.Context();
        context.queue.Enqueue(view->Model().Item(1));
        context.queue.Enqueue(view->Model().Item(0));
        context.queue.TakeHeadForConversion();  // c converts, q waits
        view->Model().Item(2)->status = ItemStatus::Completed;
        view->Model().Sync();
        view->selectAll();
        QString warning;
        WithModalAnswer([&] { panel.Delete(); },
                        [&](QWidget* widget) {
                            auto* box = qobject_cast<QMessageBox*>(widget);
                            QVERIFY(box != nullptr);
                            warning = box->text();
                            QCOMPARE(box->icon(), QMessageBox::Warning);
                            box->accept();
                        });
        QCOMPARE(warning, QString("Converting,Stop convert first"));
        QCOMPARE(Column(view, 0), (QStringList{"c.avi", "d.avi"}));
        QCOMPARE(Column(view, 2), (QStringList{"Converting", "Completed"}));
        QCOMPARE(context.queue.Size(), std::size_t{1});
    }

    void ChangeOutputPathGivesTheTypesExtensionAndRefusesTheInput() {
        TestProgram program;
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        const QString input = QString::fromStdString((program.folder / "clip.avi").string());
        std::ofstream(program.folder / "clip.avi") << "source";
        panel.AddFilesToCurrentList({input});
        ConvertListView* view = panel.View(OutputType::AVI);
        Focus(view, 0);
        auto choose = [&](const QString& typed, std::function<void(QWidget*)> more = {}) {
            WithModalAnswer([&] { program.frame->RunCommand(CommandId::ChangeOutputPath); },
                            [&, typed, more](QWidget* widget) {
                                auto* dialog = qobject_cast<QFileDialog*>(widget);
                                QVERIFY(dialog != nullptr);
                                QCOMPARE(dialog->windowTitle(), QString("Set Output File Name"));
                                QCOMPARE(dialog->nameFilters(), (QStringList{"AVI Files (*.avi)", "All Files (*)"}));
                                if (more) AnswerNextModal(more);
                                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
                                QMetaObject::invokeMethod(dialog, "accept");
                            });
        };
        choose("renamed");
        QCOMPARE(view->Model().Item(0)->outputPath, program.folder / "renamed.avi");
        QCOMPARE(Column(view, 1), QStringList{"renamed.avi"});
        // Choosing the input itself: the overwrite question, then the refusal.
        QStringList boxes;
        choose("clip.avi", [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box != nullptr);
            boxes << box->text();
            AnswerNextModal([&](QWidget* second) {
                if (auto* refusal = qobject_cast<QMessageBox*>(second)) boxes << refusal->text();
                second->close();
            });
            box->button(QMessageBox::Yes)->click();
        });
        QTRY_COMPARE(boxes.size(), 2);
        QVERIFY(boxes[0].contains("already exists"));
        QCOMPARE(boxes[1], QString("The output file cannot be the input file"));
        QCOMPARE(view->Model().Item(0)->outputPath, program.folder / "renamed.avi");
    }
};

}  // namespace vantorm::test

using vantorm::test::ConvertPanelTest;
VANTORM_GUI_TEST(ConvertPanelTest)
#include "convert_panel_test.moc"
