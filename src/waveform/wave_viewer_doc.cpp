/*
 * Opens a saved waveform for viewing. OpenDocument loads the file into memory, Read decodes it in
 * the order header, pattern, samples and interval, and the result selects either the title or a
 * message. Views are told to rebuild only after all parts have been read.
 */
#include "waveform/wave_viewer_doc.h"

#include <memory>
#include <system_error>
#include <vector>

#include "base/archive.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/string_table.h"
#include "waveform/wave_file.h"
#include "waveform/wave_string_ids.h"

namespace {

// Generously above any real waveform file: long recorded samplings are tens of MB.
constexpr std::uint64_t kMaxWaveFileBytes = 512 * 1024 * 1024;

void ShowFormatError(const std::filesystem::path& path) {
    std::string text = LoadString(kIdsWaveFileFormat);
    const auto at = text.find("%1");
    // A text without the placeholder is shown as it is.
    if (at != std::string::npos)
        text.replace(at, 2, path.filename().string());
    Messages().Show(text, MessageKind::Error, MessageButtons::Ok, MessageAnswer::Ok);
}

}  // namespace

WaveFileResult CWaveViewerDoc::Read(std::span<const std::uint8_t> bytes) {
    auto pattern = std::make_shared<CWaveViewPattern>();
    try {
        Archive ar(bytes);
        std::string magic;
        ar.Serialize(magic);
        // The version is read only after the magic matches. Data that ends inside either one
        // throws and counts as damaged, not as a wrong format.
        if (magic != kWaveFileMagic || ar.ReadDword() != kWaveFileVersion)
            return WaveFileResult::WrongFormat;
        pattern->Serialize(ar, nullptr);
        m_samples.Serialize(ar);
        m_interval = ar.ReadDword();
    } catch (const ArchiveError&) {
        return WaveFileResult::Damaged;
    }
    // The summary is built from the samples before the views are notified, so they do not redraw
    // with an old one.
    m_summary.Rebuild(m_samples);
    m_pattern = std::move(pattern);
    UpdateAllViews(nullptr, {kWaveHintRebuild, 0, 0, m_pattern.get()});
    return WaveFileResult::Opened;
}

bool CWaveViewerDoc::OpenDocument(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    // Stays in force when the file cannot be read for a reason other than its size, which leads to
    // the same message as damaged content.
    WaveFileResult result = WaveFileResult::Damaged;
    if (ReadFileBytes(path, bytes, kMaxWaveFileBytes, ec)) {
        result = Read(bytes);
    } else if (ec == std::errc::file_too_large) {
        ShowError(FileTooLargeMessage(path, kMaxWaveFileBytes));
        return false;
    }
    switch (result) {
        case WaveFileResult::Opened:
            SetTitle(path.stem().string());
            return true;
        case WaveFileResult::WrongFormat:
            ShowFormatError(path);
            return false;
        case WaveFileResult::Damaged:
            ShowError(FormatString(kIdsCantReadFile, path.string().c_str()));
            return false;
    }
    return false;
}
