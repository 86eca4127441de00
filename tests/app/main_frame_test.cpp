#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include "app/conversion_components.h"
#include "app/convert_panel.h"
#include "app/progress_bar.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

class MainFrameTest : public QObject {
    Q_OBJECT

    static void AddRows(TestProgram& program, int tab, int count) {
        program.frame->Panel().Tabs()->setCurrentIndex(tab);
        QStringList files;
        for (int i = 0; i < count; ++i) files << QString("/media/clip%1.avi").arg(i);
        program.frame->Panel().AddFilesToCurrentList(files);
    }

private slots:
    void CommandStatesFollowTabAndSelection_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("converting");  // the single selected row converts
        QTest::addColumn<QList<int>>("enabled");
        QTest::addColumn<QList<int>>("disabled");
        using C = CommandId;
        auto ids = [](std::initializer_list<C> list) {
            QList<int> out;
            for (C c : list) out << static_cast<int>(c);
            return out;
        };
        QTest::newRow("preview tab") << 6 << 0 << QList<int>{} << false << ids({C::Settings, C::Exit})
                                     << ids({C::AddFiles, C::Delete, C::Convert, C::ConvertAll, C::SelectAll,
                                             C::MoveUp, C::MoveDown, C::Stop});
        QTest::newRow("empty list") << 2 << 0 << QList<int>{} << false << ids({C::AddFiles})
                                    << ids({C::SelectAll, C::ConvertAll, C::Delete, C::Convert, C::MoveUp, C::Stop});
        QTest::newRow("rows, none selected") << 4 << 3 << QList<int>{} << false << ids({C::AddFiles, C::SelectAll, C::ConvertAll})
                                             << ids({C::Delete, C::Convert, C::ConvertSettings});
        QTest::newRow("one selected") << 0 << 3 << QList<int>{1} << false
                                      << ids({C::Delete, C::Convert, C::ConvertSettings, C::MoveUp, C::MoveDown,
                                              C::ChangeOutputPath})
                                      << ids({C::Stop});
        QTest::newRow("two selected") << 0 << 3 << QList<int>{0, 2} << false << ids({C::Delete, C::Convert})
                                      << ids({C::ConvertSettings});
        QTest::newRow("one converting selected") << 5 << 2 << QList<int>{0} << true << ids({C::Stop, C::MoveUp})
                                                 << ids({C::Delete, C::Convert, C::ConvertSettings});
    }
    void CommandStatesFollowTabAndSelection() {
        QFETCH(int, tab);
        QFETCH(int, rows);
        QFETCH(QList<int>, selected);
        QFETCH(bool, converting);
        QFETCH(QList<int>, enabled);
        QFETCH(QList<int>, disabled);
        TestProgram program;
        program.Start();
        MainFrame& frame = *program.frame;
        if (tab < 6) AddRows(program, tab, rows);
        frame.Panel().Tabs()->setCurrentIndex(tab);
        if (tab < 6) {
            ConvertListView* view = frame.Panel().CurrentView();
            for (int row : selected)
                view->selectionModel()->select(view->Model().index(row, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
            if (!selected.isEmpty())
                view->selectionModel()->setCurrentIndex(view->Model().index(selected.front(), 0),
                                                        QItemSelectionModel::NoUpdate);
            if (converting) {
                ConvertItem* item = view->Model().Item(selected.front());
                item->status = ItemStatus::Converting;
                frame.Panel().Context().converting = 1;
                view->Model().Sync();
            }
        }
        frame.UpdateCommandStates();
        for (int id : enabled) QVERIFY2(frame.Action(static_cast<CommandId>(id))->isEnabled(), QByteArray::number(id));
        for (int id : disabled) QVERIFY2(!frame.Action(static_cast<CommandId>(id))->isEnabled(), QByteArray::number(id));
        // The toolbar shows the same actions, so its buttons follow.
        for (QAction* action : frame.ToolBar()->actions())
            if (!action->isSeparator())
                QCOMPARE(frame.ToolBar()->widgetForAction(action)->isEnabled(), action->isEnabled());
        frame.Panel().Context().converting = 0;
    }

    void KeysReachTheCommands() {
        TestProgram program;
        program.Start();
        MainFrame& frame = *program.frame;
        QApplication::setActiveWindow(&frame);
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        AddRows(program, 0, 3);
        ConvertListView* view = frame.Panel().View(OutputType::AVI);
        view->selectionModel()->setCurrentIndex(view->Model().index(0, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        frame.UpdateCommandStates();
        QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view->Model().Item(1)->inputPath.filename().string(), std::string("clip0.avi"));
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(view->SelectedRows().size(), std::size_t{3});
        frame.UpdateCommandStates();
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(view->Model().rowCount(), 0);
    }

    void StartsAsAFourHundredPixelSquareAndRefusesToShrink() {
        TestProgram program;
        program.Start();
        QCOMPARE(program.frame->size(), QSize(400, 400));
        program.frame->resize(300, 250);
        QVERIFY(program.frame->width() >= 400);
        QVERIFY(program.frame->height() >= 400);
        QCOMPARE(program.frame->windowTitle(), QString("Vantorm"));
        QCOMPARE(program.frame->StatusText()->text(), QString("Ready"));
    }

    void MenusAndToolbarHoldTheCommandsInOrder() {
        TestProgram program;
        MainFrame& frame = *program.frame;
        QStringList toolbar;
        for (QAction* action : frame.ToolBar()->actions()) toolbar << (action->isSeparator() ? "|" : action->toolTip());
        QCOMPARE(toolbar, (QStringList{"Open", "Delete", "Move up", "Move down", "|", "Convert", "Stop"}));
        QStringList help;
        for (QAction* action : frame.Menu("&Help")->actions()) help << (action->isSeparator() ? "|" : action->text());
        QCOMPARE(help, (QStringList{"&Contents", "|", "&Web Page", "|", "&About..."}));
        QCOMPARE(frame.Action(CommandId::Convert)->shortcut(), QKeySequence("Ctrl+S"));
        QCOMPARE(frame.Action(CommandId::Stop)->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(frame.Action(CommandId::MoveUp)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Up));
        QCOMPARE(frame.Action(CommandId::AddFiles)->statusTip(), QString("Add file(s) to Convert list"));
        QTabWidget* tabs = frame.Panel().Tabs();
        QCOMPARE(tabs->count(), 7);
        QCOMPARE(tabs->tabText(0), QString("->AVI"));
        QCOMPARE(tabs->tabText(6), QString("Preview"));
        QCOMPARE(tabs->tabToolTip(2), QString("Convert file(s) to VCD format"));
        QCOMPARE(tabs->tabToolTip(6), QString("When converting,display current convert frame"));
        // Before the first update the list commands start disabled.
        QVERIFY(!frame.Action(CommandId::Delete)->isEnabled());
        QVERIFY(!frame.Action(CommandId::SelectAll)->isEnabled());
    }

    void ItemStateMessagesSetTheStatusText_data() {
        QTest::addColumn<int>("wParam");
        QTest::addColumn<int>("lParam");
        QTest::addColumn<QString>("text");
        QTest::newRow("open phase over") << 0 << 0 << "Converting";
        QTest::newRow("failed") << 1 << 0 << "Error";
        QTest::newRow("done") << 2 << 0 << "Completed";
        QTest::newRow("stopped") << 2 << 1 << "Canceled";
        QTest::newRow("unknown value") << 7 << 0 << "Ready";
    }
    void ItemStateMessagesSetTheStatusText() {
        QFETCH(int, wParam);
        QFETCH(int, lParam);
        QFETCH(QString, text);
        TestProgram program;
        program.frame->HandleMessage(UM_ITEM_STATE, static_cast<std::uintptr_t>(wParam), lParam);
        QCOMPARE(program.frame->StatusText()->text(), text);
    }

    void ProgressMessagesSplitAndRejoinTheStatusBar() {
        TestProgram program;
        program.Start();
        MainFrame& frame = *program.frame;
        frame.HandleMessage(UM_FRAMES_START, 0, 0);
        QVERIFY(frame.Progress()->isVisible());
        QCOMPARE(frame.Progress()->value(), 0);
        QCOMPARE(frame.StatusText()->width(), 100);
        QVERIFY(frame.Panel().PreviewTabCurrent());
        frame.HandleMessage(UM_OPEN_TICK, 3, 0);
        QCOMPARE(frame.StatusText()->text(), QString("Loading..."));
        frame.HandleMessage(UM_OPEN_TICK, 0, 0);
        QCOMPARE(frame.StatusText()->text(), QString("Loading"));
        frame.HandleMessage(UM_PROGRESS, 42, 0);
        QCOMPARE(frame.Progress()->value(), 42);
        frame.HandleMessage(UM_FINISH_PROGRESS, 77, 0);
        QCOMPARE(frame.Progress()->value(), 77);
        frame.HandleMessage(UM_FINISH_PROGRESS, kQueueWorkedOff, 0);
        QVERIFY(!frame.Progress()->isVisible());
        QCOMPARE(frame.StatusText()->text(), QString("Ready"));
    }

    void ProgressTextReadsInvertedOverBothParts() {
        InvertedTextProgressBar bar;
        bar.resize(200, 20);
        bar.setValue(50);
        const QImage image = bar.grab().toImage();
        // The "%" sits right of the centre, over the empty part: some of its pixels are the
        // complement of the empty colour; the "5" left of the centre is over the filled part.
        const QColor empty = bar.palette().color(QPalette::Base);
        const QColor filled = bar.palette().color(QPalette::Highlight);
        const QRgb emptyInverse = qRgb(255 - empty.red(), 255 - empty.green(), 255 - empty.blue());
        const QRgb filledInverse = qRgb(255 - filled.red(), 255 - filled.green(), 255 - filled.blue());
        bool seenEmptyInverse = false;
        bool seenFilledInverse = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
                if (x > 100 && pixel == (emptyInverse | 0xFF000000u)) seenEmptyInverse = true;
                if (x < 100 && pixel == (filledInverse | 0xFF000000u)) seenFilledInverse = true;
            }
        QVERIFY(seenEmptyInverse);
        QVERIFY(seenFilledInverse);
    }

    void ViewCommandsHideAndShowTheBars() {
        TestProgram program;
        program.Start();
        MainFrame& frame = *program.frame;
        QAction* toggle = frame.Action(CommandId::ToggleToolbar);
        QVERIFY(toggle->isChecked());
        toggle->trigger();
        QVERIFY(!frame.ToolBar()->isVisible());
        QVERIFY(!toggle->isChecked());
        toggle->trigger();
        QVERIFY(frame.ToolBar()->isVisible());
        QVERIFY(toggle->isChecked());
        frame.Action(CommandId::ToggleStatusBar)->trigger();
        QVERIFY(!frame.statusBar()->isVisible());
        QVERIFY(!frame.Action(CommandId::ToggleStatusBar)->isChecked());
    }

    void WebPageAndHelpOpenTheirAddresses() {
        TestProgram program;
        program.Start();
        program.frame->Action(CommandId::WebPage)->trigger();
        program.frame->Action(CommandId::HelpContents)->trigger();
        QCOMPARE(program.opened.size(), std::size_t{2});
        QCOMPARE(program.opened[0], QString("https://vantorm.org/"));
        QVERIFY(program.opened[1].startsWith("file://"));
        QVERIFY(program.opened[1].endsWith("/help/index.html"));
    }

    void AMissingComponentEndsTheProgramAfterItsBox() {
        ConversionComponents withoutMp3("libmp3lame-not-installed.so.0");
        TestProgram program(&withoutMp3);
        program.frame->show();
        QString shown;
        WithModalAnswer([&] { QVERIFY(!program.frame->Start()); },
                        [&](QWidget* widget) {
                            auto* box = qobject_cast<QMessageBox*>(widget);
                            if (box != nullptr) shown = box->windowTitle() + ": " + box->text();
                            widget->close();
                        });
        QCOMPARE(shown, QString("Error: Init Components Error"));
        QTRY_VERIFY(!program.frame->isVisible());
    }

    void ClosingWhileConvertingAsksAndNoKeepsConverting() {
        TestProgram program;
        program.Start();
        program.frame->Panel().Context().converting = 1;
        QString asked;
        WithModalAnswer([&] { QVERIFY(!program.frame->close()); },
                        [&](QWidget* widget) {
                            auto* box = qobject_cast<QMessageBox*>(widget);
                            QVERIFY(box != nullptr);
                            asked = box->windowTitle() + ": " + box->text();
                            box->button(QMessageBox::No)->click();
                        });
        QCOMPARE(asked, QString("Warning: Converting,Quit anyway?"));
        QVERIFY(program.frame->isVisible());
        QCOMPARE(program.frame->Panel().Context().stopAll.load(), 0u);
        program.frame->Panel().Context().converting = 0;
        QVERIFY(program.frame->close());
    }
};

}  // namespace vantorm::test

using vantorm::test::MainFrameTest;
VANTORM_GUI_TEST(MainFrameTest)
#include "main_frame_test.moc"
