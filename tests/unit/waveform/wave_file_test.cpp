#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_table.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "unit/model/record_bytes.h"
#include "unit/waveform/wave_doc_fixture.h"
#include "waveform/wave_string_ids.h"
#include "waveform/wave_viewer_doc.h"

namespace {

// The parts of a small waveform file: rows U1.A0 and group G (U2.D0, U1.A0, binary), two
// ports, two samples of two bytes, 100 ms.
struct KxwParts {
    std::string magic = "DIDUVERUZE";
    int version = 1;
    int portsPerSample = 2;
    int groupMemberIndex = 1;
    std::vector<std::vector<int>> samples{{0x11, 0x11}, {0x01, 0x01}};

    std::vector<std::uint8_t> Bytes() const {
        RecordBytes b;
        b.Wide(magic).I32(version);
        b.I32(3).I32(2);
        PinRow(b, "U1.A0", 0);
        b.Bool(true).I32(3).Wide("G").I32(0).I32(1).I32(2);
        PinRecord(b, "U2.D0", groupMemberIndex);
        PinRecord(b, "U1.A0", 0);
        b.I32(0);
        b.I32(2).Wide("Unknown").I32(0).Wide("1").Wide("A0");
        b.Wide("Unknown").I32(1).Wide("4").Wide("D0");
        b.I32(2).I32(2).I32(1);
        b.Wide("wave 1");
        b.I32(1).I32(static_cast<int>(samples.size())).I32(portsPerSample);
        for (const auto& sample : samples) {
            b.U16(static_cast<std::uint16_t>(sample.size()));
            for (int v : sample) b.Raw({v});
        }
        b.I32(100);
        return b.Bytes();
    }
};

class WaveFileTest : public WaveDocTest {
protected:
    // The live window's rows as KxwParts has them, sampled twice, saved.
    std::filesystem::path SaveSmallWaveform() {
        doc->AddPorts({a0, d0});
        doc->AddGroup("G", {d0, a0}, kGroupBinary);
        doc->DeleteSignal(1);
        Sample(2);
        host.savePath = dir.Path() / "small.kxw";
        EXPECT_TRUE(doc->OnSaveWaveform());
        return *host.savePath;
    }

    TempDir dir;
};

TEST_F(WaveFileTest, SaveWritesTheFileByteForByte) {
    const auto path = SaveSmallWaveform();
    EXPECT_EQ(FileBytes(path), KxwParts{}.Bytes());
    EXPECT_FALSE(doc->IsSampling()) << "saving stopped sampling after 311";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsSamplingStopped)});
    EXPECT_EQ(host.proposedNames, std::vector<std::string>{"wave 1"});
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - wave 1");
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(WaveFileTest, ViewerOpensTheSameRowsSamplesAndIntervalWithoutAProject) {
    const auto path = SaveSmallWaveform();
    CWaveViewerDoc viewer;
    ASSERT_TRUE(viewer.OpenDocument(path));
    EXPECT_EQ(viewer.GetTitle(), "Waveform Display - small");
    EXPECT_EQ(RowNames(viewer.GetPattern()->GetSignals()), RowNames(pattern->GetSignals()));
    EXPECT_EQ(viewer.GetPattern()->GetName(), "wave 1");
    EXPECT_EQ(static_cast<const CGroup&>(*viewer.GetPattern()->GetSignals()[1]).GetFormat(),
              kGroupBinary);
    EXPECT_TRUE(viewer.GetPattern()->GetPorts().empty());
    EXPECT_EQ(viewer.GetSamplingInterval(), 100u);
    ASSERT_EQ(viewer.GetSamples().GetCount(), doc->GetSamples().GetCount());
    for (std::uint32_t i = 0; i < viewer.GetSamples().GetCount(); ++i) {
        const auto a = viewer.GetSamples().GetResult(i), b = doc->GetSamples().GetResult(i);
        EXPECT_EQ(std::vector<CPinStatus>(a.begin(), a.end()),
                  std::vector<CPinStatus>(b.begin(), b.end()));
    }
}

TEST_F(WaveFileTest, SaveQuestionsAndCancelKeepWhatThereIs) {
    doc->AddPorts({a0});
    Sample(2);
    host.savePath = dir.Path() / "kept.kxw";
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(doc->OnSaveWaveform());
    EXPECT_TRUE(doc->IsSampling());
    EXPECT_FALSE(std::filesystem::exists(*host.savePath));

    host.savePath.reset();
    EXPECT_FALSE(doc->OnSaveWaveform());
    EXPECT_FALSE(doc->IsSampling());
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - " + pattern->GetName());
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(WaveFileTest, FrameworkSaveFallsBackToSaveAsWhenTheFileWentAway) {
    const auto first = SaveSmallWaveform();
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(host.proposedNames.size(), 1u) << "the file is there: no dialog";
    std::filesystem::remove(first);
    host.savePath = dir.Path() / "second.kxw";
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(host.proposedNames.size(), 2u);
    EXPECT_EQ(FileBytes(dir.Path() / "second.kxw"), KxwParts{}.Bytes());
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - second");
}

TEST_F(WaveFileTest, UnsavedSamplesAskBeforeTheDocumentCloses) {
    struct Case {
        const char* name;
        MessageAnswer answer;
        bool dialogConfirms;
        bool closes;
        bool written;
    };
    const Case cases[] = {
        {"Cancel keeps the document", MessageAnswer::Cancel, true, false, false},
        {"No discards", MessageAnswer::No, true, true, false},
        {"Yes, then Save As cancelled", MessageAnswer::Yes, false, false, false},
        {"Yes saves through Save As", MessageAnswer::Yes, true, true, true},
    };
    doc->AddPorts({a0});
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(messages.Records().empty()) << "nothing sampled: no question";
    Sample(3);
    doc->OnStopSampling();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.Path() / "closing.kxw";
        std::filesystem::remove(path);
        host.savePath = c.dialogConfirms ? std::optional(path) : std::nullopt;
        messages.Clear();
        messages.QueueAnswer(c.answer);
        EXPECT_EQ(doc->SaveModified(), c.closes);
        ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Save changes to Waveform Display - " +
                                                             pattern->GetName() + "?"});
        EXPECT_EQ(messages.Records()[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        EXPECT_EQ(doc->IsModified(), !c.written);
        EXPECT_EQ(doc->GetTitle(), "Waveform Display - " +
                                       (c.written ? std::string("closing") : pattern->GetName()));
        if (c.written) {
            // Saved: the next close asks nothing until new samples arrive.
            messages.Clear();
            EXPECT_TRUE(doc->SaveModified());
            EXPECT_TRUE(messages.Records().empty());
            messages.QueueAnswer(MessageAnswer::Yes);  // 309: the saved samples are cleared
            Sample(1);
            doc->OnStopSampling();
            messages.QueueAnswer(MessageAnswer::Cancel);
            EXPECT_FALSE(doc->SaveModified());
            EXPECT_EQ(messages.Texts().back(), "Save changes to " + path.string() + "?");
        }
    }
}

TEST(WaveFileReadTest, FilesFromOutsideAreCheckedBeforeAnythingIsShown) {
    struct Case {
        const char* name;
        KxwParts parts;
        WaveFileResult result;
    };
    KxwParts lowerMagic, version2, fewerBytes, indexBeyond, shortSample;
    lowerMagic.magic = "diduveruze";
    version2.version = 2;
    fewerBytes.portsPerSample = 1;
    fewerBytes.samples = {{0x11}, {0x01}};
    indexBeyond.groupMemberIndex = 2;
    shortSample.samples = {{0x11, 0x11}, {0x01}};
    const Case cases[] = {
        {"the file as written", KxwParts{}, WaveFileResult::Opened},
        {"magic in lower case", lowerMagic, WaveFileResult::WrongFormat},
        {"file version 2", version2, WaveFileResult::WrongFormat},
        {"samples without the rows' ports", fewerBytes, WaveFileResult::WrongFormat},
        {"a member beyond the sampled ports", indexBeyond, WaveFileResult::WrongFormat},
        {"a sample shorter than the others", shortSample, WaveFileResult::WrongFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveViewerDoc viewer;
        EXPECT_EQ(viewer.Read(c.parts.Bytes()), c.result);
        EXPECT_EQ(viewer.GetPattern()->GetSignals().size(),
                  c.result == WaveFileResult::Opened ? 2u : 0u);
    }
}

TEST(WaveFileReadTest, EveryTruncationAndHugeCountIsDamage) {
    const auto bytes = KxwParts{}.Bytes();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CWaveViewerDoc viewer;
        const auto result = viewer.Read(std::span(bytes.data(), n));
        EXPECT_NE(result, WaveFileResult::Opened) << n;
    }
    auto huge = bytes;
    const std::size_t countAt = huge.size() - 4 - 2 * 4 - 4 - 4;  // the ring's count
    for (int k = 0; k < 4; ++k) huge[countAt + static_cast<std::size_t>(k)] = 0xFF;
    CWaveViewerDoc viewer;
    EXPECT_EQ(viewer.Read(huge), WaveFileResult::Damaged);
}

TEST(WaveFileReadTest, OpenShowsTheMessageOfItsFailure) {
    RecordingMessageService messages;
    TempDir dir;
    KxwParts lower;
    lower.magic = "diduveruze";
    const auto wrong = dir.Write("wrong.kxw", AsString(lower.Bytes()));
    auto cut = KxwParts{}.Bytes();
    cut.resize(cut.size() - 3);
    const auto damaged = dir.Write("cut.kxw", AsString(cut));

    EXPECT_FALSE(CWaveViewerDoc().OpenDocument(wrong));
    EXPECT_FALSE(CWaveViewerDoc().OpenDocument(damaged));
    EXPECT_FALSE(CWaveViewerDoc().OpenDocument(dir.Path() / "missing.kxw"));
    ASSERT_EQ(messages.Texts().size(), 3u);
    EXPECT_EQ(messages.Texts()[0], "The format of [wrong.kxw] of waveform file is incorrect");
    EXPECT_EQ(messages.Texts()[1], FormatString(kIdsCantReadFile, damaged.string().c_str()));
}

}  // namespace
