#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <chrono>
#include <thread>

#include "app/conversion_components.h"
#include "app/convert_panel.h"
#include "app/policy_dialogs.h"
#include "app/progress_bar.h"
#include "convert/open_animation.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

namespace {

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 48;
constexpr int kClipFrames = 12;

// Converts an entry the way the real loops report it: "Loading" while the input opens, then the
// decoded pictures into the preview with progress, then the output file.
bool ConvertClip(TestComponents& components, ConvertItem& item, std::vector<std::string>& mismatches) {
    TempDir work;
    const auto raw = work / "frames.bgra";
    OpenAnimation animation(*components.frontEnd);
    animation.Start();
    const CommandResult decoded = RunCommand({"ffmpeg", "-v", "error", "-i", item.inputPath.string(), "-vf",
                                              "scale=64:48", "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()});
    animation.Stop();
    const std::vector<std::uint8_t> bytes = ReadFileBytes(raw);
    const std::size_t frameBytes = kClipWidth * kClipHeight * 4;
    if (decoded.exitCode != 0 || bytes.size() < frameBytes) return false;
    components.frontEnd->Send(UM_FRAMES_START, 0, 0);
    const std::size_t frames = bytes.size() / frameBytes;
    for (std::size_t i = 0; i < frames && components.context->stopCurrent == 0; ++i) {
        const std::uint8_t* picture = bytes.data() + i * frameBytes;
        components.preview->ShowPicture(picture, kClipWidth, kClipHeight, kClipWidth * 4);
        // The pane keeps the picture it was handed, pixel for pixel.
        auto* pane = dynamic_cast<PreviewPane*>(components.preview);
        const QImage shown = pane->Picture();
        if (shown.size() != QSize(kClipWidth, kClipHeight) ||
            std::memcmp(shown.constBits(), picture, frameBytes) != 0)
            mismatches.push_back("frame " + std::to_string(i));
        components.frontEnd->Send(UM_PROGRESS, (i + 1) * 100 / frames, 0);
    }
    WriteFileBytes(item.outputPath, bytes);
    return true;
}

}  // namespace

class ConversionTest : public QObject {
    Q_OBJECT

    static QString StatusOf(ConvertListView* view, int row) {
        return view->Model().data(view->Model().index(row, 2), Qt::DisplayRole).toString();
    }

private slots:
    void AClipGoesFromAddFilesToCompletedWithItsPicturesInThePreview() {
        VANTORM_QSKIP_WITHOUT("ffmpeg");
        TestProgram program;
        const auto clip = program.folder / "clip.avi";
        const CommandResult made = RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                               "testsrc=size=96x72:rate=10", "-frames:v", std::to_string(kClipFrames),
                                               "-c:v", "mjpeg", clip.string()});
        QCOMPARE(made.exitCode, 0);
        std::vector<std::string> mismatches;
        std::vector<QString> statusTexts;
        program.components.convert = [&](ConvertItem& item) {
            return ConvertClip(program.components, item, mismatches);
        };
        program.Start();
        MainFrame& frame = *program.frame;
        ConvertPanel& panel = frame.Panel();
        // Record what the first status pane says at each step.
        auto* watch = new QTimer(&frame);
        connect(watch, &QTimer::timeout, this, [&] {
            const QString text = frame.StatusText()->text();
            if (statusTexts.empty() || statusTexts.back() != text) statusTexts.push_back(text);
        });
        watch->start(1);

        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::AVI));
        WithModalAnswer([&] { frame.Action(CommandId::AddFiles)->trigger(); },
                        [&](QWidget* widget) {
                            auto* dialog = qobject_cast<QFileDialog*>(widget);
                            QVERIFY(dialog != nullptr);
                            dialog->setDirectory(QString::fromStdString(program.folder.Path().string()));
                            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("clip.avi");
                            QMetaObject::invokeMethod(dialog, "accept");
                        });
        ConvertListView* view = panel.View(OutputType::AVI);
        QCOMPARE(view->Model().rowCount(), 1);
        view->selectAll();
        frame.UpdateCommandStates();
        QVERIFY(frame.Action(CommandId::Convert)->isEnabled());
        frame.Action(CommandId::Convert)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(StatusOf(view, 0), QString("Completed"), 30000);
        QTRY_COMPARE(frame.StatusText()->text(), QString("Ready"));
        QVERIFY(!frame.Progress()->isVisible());
        QVERIFY(panel.PreviewTabCurrent());
        QCOMPARE(panel.Preview().PicturesShown(), kClipFrames);
        QVERIFY2(mismatches.empty(), mismatches.empty() ? "" : mismatches.front().c_str());
        QTRY_VERIFY(panel.Preview().Picture().isNull());  // the last picture goes once the queue is done
        QCOMPARE(ReadFileBytes(program.folder / "clip.avi.avi").size(),
                 std::size_t{kClipFrames} * kClipWidth * kClipHeight * 4);
        QVERIFY(panel.Context().queue.Empty());
        QCOMPARE(panel.Context().converting.load(), 0u);
        QVERIFY(!frame.Action(CommandId::Stop)->isEnabled());
        watch->stop();
        QVERIFY(std::find(statusTexts.begin(), statusTexts.end(), QString("Loading")) != statusTexts.end());
        const auto converting = std::find(statusTexts.begin(), statusTexts.end(), QString("Converting"));
        const auto completed = std::find(statusTexts.begin(), statusTexts.end(), QString("Completed"));
        QVERIFY(converting < completed);
        QVERIFY(completed != statusTexts.end());
    }

    void TheProgramsOwnConversionWritesAPlayableFile_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("codec");
        QTest::newRow("AVI") << static_cast<int>(OutputType::AVI) << "clip.avi.avi" << "";
        QTest::newRow("VCD") << static_cast<int>(OutputType::VCD) << "clip.mpg" << "mpeg1video";
    }
    void TheProgramsOwnConversionWritesAPlayableFile() {
        QFETCH(int, type);
        QFETCH(QString, output);
        QFETCH(QString, codec);
        VANTORM_QSKIP_WITHOUT("ffmpeg");
        VANTORM_QSKIP_WITHOUT("ffprobe");
        ConversionComponents components;
        TestProgram program(&components);
        const auto clip = program.folder / "clip.avi";
        QCOMPARE(RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x72:rate=25", "-f", "lavfi",
                             "-i", "sine=frequency=440:sample_rate=44100", "-frames:v", "12", "-t", "0.48", "-c:v",
                             "mjpeg", "-c:a", "pcm_s16le", clip.string()})
                     .exitCode,
                 0);
        program.Start();
        MainFrame& frame = *program.frame;
        ConvertPanel& panel = frame.Panel();
        panel.Context().general.failurePolicy = FailurePolicy::Continue;  // a failure shows no box
        panel.Tabs()->setCurrentIndex(type);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip.string()))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &drop);
        ConvertListView* view = panel.View(static_cast<OutputType>(type));
        QCOMPARE(view->Model().rowCount(), 1);
        frame.RunCommand(CommandId::ConvertAll);
        QTRY_VERIFY_WITH_TIMEOUT(panel.Context().converting == 0 && StatusOf(view, 0) != "Queueing" &&
                                     StatusOf(view, 0) != "Converting",
                                 60000);
        QCOMPARE(StatusOf(view, 0), QString("Completed"));
        QVERIFY(panel.Preview().PicturesShown() > 0);
        const auto written = program.folder / output.toStdString();
        const CommandResult probe = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                "-show_entries", "stream=codec_name,nb_read_frames", "-of", "csv=p=0",
                                                written.string()});
        QCOMPARE(probe.exitCode, 0);
        const QStringList fields = QString::fromStdString(probe.output).trimmed().split(',');
        QCOMPARE(fields.size(), 2);
        if (!codec.isEmpty()) QCOMPARE(fields[0], codec);
        QVERIFY2(fields[1].toInt() >= 10, probe.output.c_str());
    }

    void AFailureUnderPromptAsksAndContinues() {
        TestProgram program;
        std::vector<std::string> converted;
        program.components.convert = [&](ConvertItem& item) {
            converted.push_back(item.inputPath.filename().string());
            return item.inputPath.filename() != "bad.avi";
        };
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/bad.avi", "/v/good.avi"});
        int choices = 0;
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::ConvertAll); },
                        [&](QWidget* widget) {
                            auto* dialog = qobject_cast<FailureDialog*>(widget);
                            QVERIFY(dialog != nullptr);
                            dialog->reject();  // no Cancel: it stays open
                            QVERIFY(dialog->isVisible());
                            auto* list = dialog->findChild<QComboBox*>();
                            choices = list->count();
                            list->setCurrentIndex(1);  // Continue convert the remain items
                            dialog->accept();
                        });
        ConvertListView* view = panel.View(OutputType::AVI);
        QTRY_COMPARE(StatusOf(view, 1), QString("Completed"));
        QCOMPARE(StatusOf(view, 0), QString("Error"));
        QCOMPARE(choices, 2);
        QCOMPARE(converted, (std::vector<std::string>{"bad.avi", "good.avi"}));
        QCOMPARE(view->Model().data(view->Model().index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(255, 51, 0));
    }

    void CompletedRowsLeaveTheListWhenSoSet() {
        TestProgram program;
        program.components.convert = [](ConvertItem& item) { return item.inputPath.filename() != "bad.avi"; };
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Context().general.deleteItemAfterDone = 1;
        panel.Context().general.failurePolicy = FailurePolicy::Continue;
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/bad.avi", "/v/c.avi"});
        ConvertListView* view = panel.View(OutputType::AVI);
        view->show();
        view->selectAll();
        view->selectionModel()->setCurrentIndex(view->Model().index(0, 0), QItemSelectionModel::NoUpdate);
        program.frame->RunCommand(CommandId::Convert);
        QTRY_COMPARE(view->Model().rowCount(), 1);
        QTRY_COMPARE(panel.Context().converting.load(), 0u);
        QCOMPARE(StatusOf(view, 0), QString("Error"));
        QCOMPARE(panel.Context().List(OutputType::AVI).Count(), 1);
    }

    void StopAsksWhatToStopWhenMoreEntriesWait() {
        TestProgram program;
        std::atomic<int> started{0};
        program.components.convert = [&](ConvertItem&) {
            ++started;
            while (program.components.context->stopCurrent == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        };
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/b.avi", "/v/c.avi"});
        program.frame->RunCommand(CommandId::ConvertAll);
        ConvertListView* view = panel.View(OutputType::AVI);
        QTRY_COMPARE(StatusOf(view, 0), QString("Converting"));
        program.frame->UpdateCommandStates();
        QVERIFY(program.frame->Action(CommandId::Stop)->isEnabled());
        QStringList offered;
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::Stop); },
                        [&](QWidget* widget) {
                            auto* dialog = qobject_cast<StopDialog*>(widget);
                            QVERIFY(dialog != nullptr);
                            auto* list = dialog->findChild<QComboBox*>();
                            for (int i = 0; i < list->count(); ++i) offered << list->itemText(i);
                            dialog->accept();  // stop the current entry only
                        });
        QCOMPARE(offered, (QStringList{"Stop current converting only", "Stop all",
                                       "Stop but multiplexing to mpg(only for Mpeg"}));
        QTRY_COMPARE(StatusOf(view, 1), QString("Converting"));
        QCOMPARE(StatusOf(view, 0), QString("Canceled"));
        QCOMPARE(panel.Context().discardPartial.load(), 1u);
        // Cancel leaves the conversion alone.
        WithModalAnswer([&] { program.frame->RunCommand(CommandId::Stop); },
                        [&](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); });
        QCOMPARE(StatusOf(view, 1), QString("Converting"));
        // With the last entry converting, Stop needs no dialog.
        view->selectionModel()->setCurrentIndex(view->Model().index(2, 0), QItemSelectionModel::ClearAndSelect |
                                                                               QItemSelectionModel::Rows);
        program.frame->RunCommand(CommandId::CancelConvert);
        QCOMPARE(StatusOf(view, 2), QString("Canceled"));
        program.frame->RunCommand(CommandId::Stop);
        QTRY_COMPARE(StatusOf(view, 1), QString("Canceled"));
        QTRY_COMPARE(program.frame->StatusText()->text(), QString("Ready"));
        QCOMPARE(started.load(), 2);
    }

    void QuittingWhileConvertingStopsAndWaitsWithoutBlocking() {
        TestProgram program;
        program.components.convert = [&](ConvertItem&) {
            // Keeps sending, as the loops do: each send needs the window's thread to answer.
            while (program.components.context->stopCurrent == 0) {
                program.components.frontEnd->Send(UM_PROGRESS, 10, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            program.components.frontEnd->Send(UM_PROGRESS, 100, 0);
            return true;
        };
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.AddFilesToCurrentList({"/v/a.avi", "/v/b.avi"});
        program.frame->RunCommand(CommandId::ConvertAll);
        QTRY_COMPARE(panel.Context().converting.load(), 1u);
        bool closed = false;
        WithModalAnswer([&] { closed = program.frame->close(); },
                        [&](QWidget* widget) { qobject_cast<QMessageBox*>(widget)->button(QMessageBox::Yes)->click(); });
        QVERIFY(closed);
        QCOMPARE(panel.Context().converting.load(), 0u);
        ConvertListView* view = panel.View(OutputType::AVI);
        QCOMPARE(StatusOf(view, 0), QString("Canceled"));
        QCOMPARE(StatusOf(view, 1), QString("Queueing"));
    }

    void TheShutdownCountdownRunsAfterTheQueue() {
        TestProgram program;
        program.components.convert = [](ConvertItem&) { return true; };
        program.Start();
        ConvertPanel& panel = program.frame->Panel();
        panel.Context().general.shutdownAfterDone = 1;
        panel.AddFilesToCurrentList({"/v/a.avi"});
        // Cancelled at three seconds left: nothing happens.
        QStringList texts;
        AnswerNextModal([&](QWidget* widget) {
            auto* dialog = qobject_cast<ShutdownDialog*>(widget);
            QVERIFY(dialog != nullptr);
            QCOMPARE(dialog->windowTitle(), QString("Shut down..."));
            texts << dialog->Text();
            for (int i = 0; i < 7; ++i) dialog->Tick();
            texts << dialog->Text();
            dialog->reject();
        });
        program.frame->RunCommand(CommandId::ConvertAll);
        QTRY_COMPARE(texts.size(), 2);
        QCOMPARE(texts, (QStringList{"Your computer will be shut down in 10 Second.",
                                     "Your computer will be shut down in 3 Second."}));
        QTRY_COMPARE(panel.Context().converting.load(), 0u);
        QCOMPARE(program.shutdown.calls, 0);
        // Run out: the dialog ends as if OK was pressed, at 0.
        QString last;
        AnswerNextModal([&](QWidget* widget) {
            auto* dialog = qobject_cast<ShutdownDialog*>(widget);
            for (int i = 0; i < 10; ++i) dialog->Tick();
            last = dialog->Text();
        });
        panel.View(OutputType::AVI)->selectAll();
        program.frame->RunCommand(CommandId::Convert);
        QTRY_COMPARE(program.shutdown.calls, 1);
        QCOMPARE(last, QString("Your computer will be shut down in 0 Second."));
    }
};

}  // namespace vantorm::test

using vantorm::test::ConversionTest;
VANTORM_GUI_TEST(ConversionTest)
#include "conversion_test.moc"
