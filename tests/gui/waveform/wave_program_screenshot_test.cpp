// The waveform display sampling the demo board's oscillator inside the program, and the viewer
// of the file it saved, under a real window system (Xvfb), in English and Japanese.
#include <gtest/gtest.h>

#include <QTest>

#include "app/app_strings.h"
#include "app/main_frame.h"
#include "app/project_view.h"
#include "base/string_table.h"
#include "gui/screenshot.h"
#include "model/device.h"
#include "project/project.h"
#include "wave_program_fixture.h"
#include "waveform/gui/wave_commands.h"
#include "waveform/gui/wave_frame.h"
#include "waveform/gui/wave_view.h"
#include "waveform/wave_doc.h"

namespace {

class WaveProgramScreenshot : public WaveProgramTest,
                              public ::testing::WithParamInterface<Language> {
protected:
    // The language is shared by the whole test process, so it is set back to English for the tests
    // that follow, once the program has been torn down.
    void TearDown() override {
        AppFixture::TearDown();
        SetLanguage(Language::English);
    }
    // Gives null when the device has no port of exactly this name; the test checks all its ports
    // for that before it adds them. A device index out of range throws.
    std::shared_ptr<CPort> Port(std::size_t device, const std::string& name) {
        for (const auto& port : Project()->GetBoard().GetDevices().at(device)->GetPorts())
            if (port->GetPortName() == name)
                return port;
        return nullptr;
    }
};

TEST_P(WaveProgramScreenshot, SamplingTheOscillatorAndViewingTheSavedFile) {
    // Set before the program starts, so that its windows are built with texts in this language.
    SetLanguage(GetParam());
    ASSERT_TRUE(StartOnDemo());
    ASSERT_TRUE(Project()->IsConsistencyPassed());
    CMainFrame& main = *m_app->GetMainFrame();
    main.resize(1280, 800);
    ASSERT_TRUE(Execute(kCmdOpenWaveformWindow));
    auto* live = dynamic_cast<CWaveFrame*>(WaveFrameOf(DocumentKindId::Waveform));
    ASSERT_NE(live, nullptr);
    CWaveDoc& doc = live->LiveDocument();
    // The same four ports serve twice: as rows of their own and as the members of the hex group
    // DATA.
    const PortPtrList data{Port(0, "IO(0)"), Port(0, "IO(1)"), Port(0, "IO(2)"), Port(0, "IO(3)")};
    PortPtrList ports{Port(0, "CLK"), Port(0, "RST_N")};
    ports.insert(ports.end(), data.begin(), data.end());
    for (const auto& port : ports) ASSERT_NE(port, nullptr);
    ASSERT_TRUE(doc.AddPorts(ports));
    ASSERT_TRUE(doc.AddGroup("DATA", data, kGroupHex));
    doc.SetInterval(10);
    m_app->ActivateFrame(DocumentKindId::Waveform);
    ASSERT_TRUE(Execute(kCmdWaveStart)) << "F7";
    // Real time passes here: 2600 ms at an interval of 10 ms is at most about 260 samples, so
    // asking for more than 100 leaves room for a slow machine.
    QTest::qWait(2600);
    ASSERT_TRUE(doc.IsSampling()) << "no overrun, no failure";
    ASSERT_GT(doc.GetSamples().GetCount(), 100u);
    CWaveBaseWaveView& wave = live->WaveView();
    // Places the cursor, so that the picture shows it together with its readout.
    QTest::mouseClick(wave.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(120, 50));
    EXPECT_FALSE(SaveScreenshot(main, "program-waveform").isEmpty());

    ASSERT_TRUE(Execute(kCmdWaveStop));
    const auto path = m_temp / "oscillator.kxw";
    // The save asks for a path, so the answer is queued before the command; the viewer then opens
    // that same file.
    AnswerFileDialogs({path.string()});
    ASSERT_TRUE(Execute(kCmdWaveSave));
    ASSERT_NE(m_app->OpenDocumentOfKind(DocumentKindId::WaveViewer, path.string()), nullptr);
    CWaveBaseFrame* viewer = WaveFrameOf(DocumentKindId::WaveViewer);
    ASSERT_NE(viewer, nullptr);
    m_app->ActivateFrame(DocumentKindId::WaveViewer);
    viewer->RunCommand(kCmdWaveZoomOut);
    EXPECT_FALSE(SaveScreenshot(main, "program-waveform-viewer").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Languages, WaveProgramScreenshot,
                         ::testing::Values(Language::English, Language::Japanese),
                         [](const auto& info) {
                             // The suffix tells the two runs apart in the test names.
                             return info.param == Language::English ? "en" : "ja";
                         });

}  // namespace
