/*
 * Checks waveform files from both ends: a live document saves through a host and message service
 * that the test controls, and a viewer document reads the bytes back without a project.
 * SaveSmallWaveform produces the file that several tests start from, and KxwParts builds the same
 * bytes by hand, so writing and reading are held against one reference. The host's path and the
 * queued answers must be set before a save or close, because the document asks for them during the
 * call. The WaveFileReadTest cases need no live document and feed bytes or files straight to the
 * viewer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/string_table.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "unit/waveform/kxw_parts.h"
#include "unit/waveform/wave_doc_fixture.h"
#include "waveform/wave_string_ids.h"
#include "waveform/wave_viewer_doc.h"

namespace {

class WaveFileTest : public WaveDocTest {
protected:
    // The live window's rows as KxwParts has them, sampled twice, saved.
    std::filesystem::path SaveSmallWaveform() {
        // Rows are first A0, D0 and G. Deleting row 1 leaves A0 at row 0 and G at row 1, while D0
        // stays sampled because the group still uses it.
        doc->AddPorts({a0, d0});
        doc->AddGroup("G", {d0, a0}, kGroupBinary);
        doc->DeleteSignal(1);
        Sample(2);
        host.savePath = dir.Path() / "small.kxw";
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // function must return the path.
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
    // The title keeps the pattern's name although the file is called small.kxw. A save through
    // DoFileSave takes the file's name instead.
    EXPECT_EQ(doc->GetTitle(), "Waveform Display - wave 1");
    EXPECT_FALSE(doc->IsModified());
}

// A save that cannot write says why and keeps the old file.
TEST_F(WaveFileTest, AFailedSaveSaysWhyAndKeepsTheOldFile) {
    const auto path = SaveSmallWaveform();
    const auto before = FileBytes(path);
    // One more row makes the document differ from the file on disk, so a save that got through
    // would show in the last comparison.
    doc->AddPorts({a0});
    messages.Clear();
    // The hook outlives this call, so it is taken out again before the checks that follow. The
    // EXPECT in between does not leave the test early, so the reset is reached even when it fails.
    SetWriteFaultHookForTesting([](const std::filesystem::path&) {
        return std::make_error_code(std::errc::no_space_on_device);
    });
    EXPECT_FALSE(doc->OnSaveWaveform());
    SetWriteFaultHookForTesting(nullptr);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FormatString(kIdsWriteRefused, path.string().c_str(),
                                                    LoadString(kIdsWhyDiskFull).c_str())});
    EXPECT_EQ(FileBytes(path), before);
}

TEST_F(WaveFileTest, ViewerOpensTheSameRowsSamplesAndIntervalWithoutAProject) {
    const auto path = SaveSmallWaveform();
    CWaveViewerDoc viewer;
    ASSERT_TRUE(viewer.OpenDocument(path));
    EXPECT_EQ(viewer.GetTitle(), "Waveform Display - small");
    EXPECT_EQ(RowNames(viewer.GetPattern()->GetSignals()), RowNames(pattern->GetSignals()));
    EXPECT_EQ(viewer.GetPattern()->GetName(), "wave 1");
    // The cast relies on row 1 being the group, which the deletion in SaveSmallWaveform brings
    // about.
    EXPECT_EQ(static_cast<const CGroup&>(*viewer.GetPattern()->GetSignals()[1]).GetFormat(),
              kGroupBinary);
    // No project means no port objects. The rows still find their samples through the port indexes
    // stored with them.
    EXPECT_TRUE(viewer.GetPattern()->GetPorts().empty());
    EXPECT_EQ(viewer.GetSamplingInterval(), 100u);
    // The loop indexes both documents by the viewer's count, so unequal counts have to end the
    // test here.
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
    // No to the question about stopping ends the save: sampling goes on and nothing is written,
    // although the host has a path ready.
    messages.QueueAnswer(MessageAnswer::No);
    EXPECT_FALSE(doc->OnSaveWaveform());
    EXPECT_TRUE(doc->IsSampling());
    ASSERT_EQ(messages.Texts(), std::vector<std::string>{LoadString(kIdsSamplingStopped)});
    EXPECT_TRUE(messages.Records()[0].kind == MessageKind::Plain) << "311 has no icon";
    EXPECT_FALSE(std::filesystem::exists(*host.savePath));

    // An empty path is a cancelled dialog. Sampling has stopped by then and stays stopped, and the
    // document keeps its title and its modified state.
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
    // With its file gone, the document has to ask for a path again, which the second proposed name
    // shows.
    std::filesystem::remove(first);
    host.savePath = dir.Path() / "second.kxw";
    EXPECT_TRUE(doc->DoFileSave());
    EXPECT_EQ(host.proposedNames.size(), 2u);
    // The new file name changes the title but not the contents: the pattern name inside is still
    // the one KxwParts has.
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
    // The cases share one document, so their order matters. The first three leave it modified, and
    // the one that writes comes last because it clears that state and changes the title. Cancel
    // and No have a path ready, so a dialog opened by mistake would leave a file behind.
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
        // Removes what an earlier case may have left, so that the existence check below speaks for
        // this case alone.
        std::filesystem::remove(path);
        host.savePath = c.dialogConfirms ? std::optional(path) : std::nullopt;
        messages.Clear();
        messages.QueueAnswer(c.answer);
        EXPECT_EQ(doc->SaveModified(), c.closes);
        ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Save changes to Waveform Display - " +
                                                             pattern->GetName() + "?"});
        EXPECT_EQ(messages.Records()[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(std::filesystem::exists(path), c.written);
        // Choosing No lets the document close but does not mark it as saved.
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
            // Once the document has a file, the question names its full path instead of the title.
            EXPECT_EQ(messages.Texts().back(), "Save changes to " + path.string() + "?");
        }
    }
}

TEST(WaveFileReadTest, FilesFromOutsideAreCheckedBeforeAnythingIsShown) {
    struct Case {
        const char* name;
        KxwParts parts;
        WaveFileResult result;
        std::size_t rows;
    };
    // Each variant changes one aspect of the reference file, so a result can be traced to that
    // change. Index 2 is beyond because the two sampled ports have the indexes 0 and 1.
    KxwParts lowerMagic, version2, fewerBytes, indexBeyond, shortSample;
    lowerMagic.magic = "diduveruze";
    version2.version = 2;
    fewerBytes.portsPerSample = 1;
    fewerBytes.samples = {{0x11}, {0x01}};
    indexBeyond.groupMemberIndex = 2;
    shortSample.samples = {{0x11, 0x11}, {0x01}};
    // Samples shorter than the rows' ports open: the rows show no data where a byte is missing.
    const Case cases[] = {
        {"the file as written", KxwParts{}, WaveFileResult::Opened, 2},
        {"magic in lower case", lowerMagic, WaveFileResult::WrongFormat, 0},
        {"file version 2", version2, WaveFileResult::WrongFormat, 0},
        {"samples without the group member's byte", fewerBytes, WaveFileResult::Opened, 2},
        {"a member beyond the sampled ports", indexBeyond, WaveFileResult::Opened, 2},
        {"a sample shorter than the others", shortSample, WaveFileResult::Opened, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWaveViewerDoc viewer;
        EXPECT_EQ(viewer.Read(c.parts.Bytes()), c.result);
        // A file of the wrong format leaves the viewer without rows, so nothing of it can be
        // displayed.
        EXPECT_EQ(viewer.GetPattern()->GetSignals().size(), c.rows);
    }
}

TEST(WaveFileReadTest, PortsPerSampleBeyondTheSamplesMakeNothingOfThatSize) {
    KxwParts parts;
    // This declares 268435456 ports a sample, while the samples hold far fewer bytes. Sizes must
    // follow the bytes that are there, not the number declared.
    parts.portsPerSample = 1 << 28;
    CWaveViewerDoc viewer;
    ASSERT_EQ(viewer.Read(parts.Bytes()), WaveFileResult::Opened);
    std::vector<std::uint8_t> marks;
    viewer.GetSummary().Span(viewer.GetSamples(), 0, 2, marks);
    EXPECT_EQ(marks.size(), 2u) << "a port no sample holds has no marks";
}

TEST(WaveFileReadTest, EveryTruncationAndHugeCountIsDamage) {
    const auto bytes = KxwParts{}.Bytes();
    // Runs from the empty input to the file short of its last byte. Only Opened is ruled out,
    // since a cut near the start may be reported as a wrong format instead of damage.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        CWaveViewerDoc viewer;
        const auto result = viewer.Read(std::span(bytes.data(), n));
        EXPECT_NE(result, WaveFileResult::Opened) << n;
    }
    auto huge = bytes;
    // Reckoned from the end, 4 + 8 + 4 + 4 = 20 bytes back, so the length of the rows and names
    // before it does not matter. Four bytes of 0xFF make the count 4294967295 in either byte
    // order.
    const std::size_t countAt = huge.size() - 4 - 2 * 4 - 4 - 4;  // the ring's count
    for (int k = 0; k < 4; ++k) huge[countAt + static_cast<std::size_t>(k)] = 0xFF;
    CWaveViewerDoc viewer;
    EXPECT_EQ(viewer.Read(huge), WaveFileResult::Damaged);
}

TEST(WaveFileReadTest, OpenShowsTheMessageOfItsFailure) {
    // The viewers are not handed this recorder, so it has to exist before the first of them opens
    // a file.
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
    // A wrong format is reported with the bare file name, a damaged file with its full path. The
    // missing file is only counted.
    EXPECT_EQ(messages.Texts()[0], "The format of [wrong.kxw] of waveform file is incorrect");
    EXPECT_EQ(messages.Texts()[1], FormatString(kIdsCantReadFile, damaged.string().c_str()));
}

TEST_F(WaveFileTest, AWaveformFileOverTheLimitIsRefusedWithItsLimit) {
    const auto path = dir.Write("big.kxw", "");
    // The size is 536870913 bytes, one more than the limit that the message has to name.
    std::filesystem::resize_file(path, 512ull * 1024 * 1024 + 1);
    CWaveViewerDoc viewer;
    EXPECT_FALSE(viewer.OpenDocument(path));
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{FileTooLargeMessage(path, 512ull * 1024 * 1024)});
}

}  // namespace
