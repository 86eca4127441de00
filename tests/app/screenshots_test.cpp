#include <QComboBox>
#include <QTabWidget>
#include <QTest>

#include "app/about_dialog.h"
#include "app/compressor_config_dialog.h"
#include "avi/compressor_state.h"
#include "app/convert_panel.h"
#include "app/policy_dialogs.h"
#include "app/settings_sheet.h"
#include "app/video_page.h"
#include "tests/app/gui_test_support.h"

namespace vantorm::test {

// Saves pictures of the windows into the build tree (screenshots/*.png) for a look by eye.
class ScreenshotsTest : public QObject {
    Q_OBJECT

    static void Save(QWidget& widget, const QString& name) {
        widget.show();
        QCoreApplication::processEvents();
        const QPixmap picture = widget.grab();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(ScreenshotPath(name)));
    }

private slots:
    void MainWindow() {
        TestProgram program;
        program.Start();
        MainFrame& frame = *program.frame;
        frame.resize(560, 420);
        ConvertPanel& panel = frame.Panel();
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::VCD));
        panel.AddFilesToCurrentList({"/home/user/Videos/holiday.avi", "/home/user/Videos/party.wmv",
                                     "/home/user/Videos/garden.mpg", "/home/user/Videos/concert.asf",
                                     "/home/user/Videos/trip.mp4"});
        ConvertListView* view = panel.View(OutputType::VCD);
        const ItemStatus statuses[] = {ItemStatus::Completed, ItemStatus::Converting, ItemStatus::Queueing,
                                       ItemStatus::Error, ItemStatus::Canceled};
        for (int row = 0; row < 5; ++row) view->Model().Item(row)->status = statuses[row];
        view->Model().Sync();
        view->selectionModel()->setCurrentIndex(view->Model().index(2, 0),
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        frame.HandleMessage(UM_FRAMES_START, 0, 0);
        frame.HandleMessage(UM_ITEM_STATE, 0, 0);
        frame.HandleMessage(UM_PROGRESS, 46, 0);
        panel.Tabs()->setCurrentIndex(static_cast<int>(OutputType::VCD));
        Save(frame, "main_window");

        // The preview with a picture of colour bars.
        std::vector<std::uint8_t> bars(320 * 240 * 4);
        const std::uint8_t colours[7][3] = {{192, 192, 192}, {0, 192, 192}, {192, 192, 0}, {0, 192, 0},
                                            {192, 0, 192},   {0, 0, 192},   {192, 0, 0}};
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                for (int c = 0; c < 3; ++c) bars[(static_cast<std::size_t>(y) * 320 + x) * 4 + c] = colours[x * 7 / 320][c];
        panel.Preview().ShowPicture(bars.data(), 320, 240, 320 * 4);
        panel.ShowPreviewTab();
        Save(frame, "main_window_preview");
        for (int row = 0; row < 5; ++row) view->Model().Item(row)->status = ItemStatus::Idle;
    }

    void SettingsPages() {
        std::vector<CodecEntry> codecs{{"Motion JPEG", MakeFourcc('M', 'J', 'P', 'G')},
                                       {"XviD MPEG-4 Codec", MakeFourcc('X', 'V', 'I', 'D')},
                                       {"H.264 / AVC", MakeFourcc('H', '2', '6', '4')}};
        SheetSetup setup;
        setup.title = "Settings";
        setup.codecs = &codecs;
        ConvertSettings settings;
        settings.width = 352;
        settings.height = 288;
        settings.rate = 25000;
        settings.scale = 1000;
        SettingsSheet sheet(setup, SheetValues{OutputType::AVI, settings, {}, {}});
        Save(sheet, "settings_video_avi");
        sheet.Tabs()->setCurrentIndex(0);
        Save(sheet, "settings_general");
        sheet.Tabs()->setCurrentIndex(1);
        sheet.Video()->Type()->setCurrentIndex(static_cast<int>(OutputType::DVD));
        Save(sheet, "settings_video_mpeg");
        sheet.Tabs()->setCurrentIndex(2);
        Save(sheet, "settings_audio");
        sheet.reject();
    }

    void SmallDialogs() {
        AboutDialog about([](const QString&) {});
        Save(about, "about");
        StopDialog stop;
        Save(stop, "stop");
        FailureDialog failure;
        Save(failure, "failure");
        ShutdownDialog shutdown;
        Save(shutdown, "shutdown");
        shutdown.reject();
        VideoCompressor compressor;
        if (compressor.Open(MakeFourcc('X', 'V', 'I', 'D'))) {
            const std::vector<std::uint8_t> state = compressor.State();
            CompressorConfigDialog config(CodecInfo{"Xvid MPEG-4 Codec", MakeFourcc('X', 'V', 'I', 'D')},
                                          compressor.AvailableOptions(),
                                          DecodeCompressorState(state.data(), state.size())->options);
            Save(config, "compressor_config");
        }
    }
};

}  // namespace vantorm::test

using vantorm::test::ScreenshotsTest;
VANTORM_GUI_TEST(ScreenshotsTest)
#include "screenshots_test.moc"
