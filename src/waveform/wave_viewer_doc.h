#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "waveform/wave_base_doc.h"

class Archive;

// How reading a .kxw file ended.
enum class WaveFileResult {
    Opened,
    WrongFormat,  // not a waveform file, or another version
    Damaged,      // ends early, or a count or length claims more than the bytes left
};

// The viewer of a saved waveform: pattern, samples and interval from a .kxw file, without
// project or probe. Never modified, never written.
class CWaveViewerDoc : public CWaveBaseDoc {
public:
    // Reads the file into a new document and takes the title from its name. On failure shows
    // the message (310 for a wrong format, the file-read message for damage); the document is
    // then of no use and the caller drops it, so no window shows part of a file.
    bool OpenDocument(const std::filesystem::path& path);
    // As OpenDocument over the file's bytes, showing nothing.
    WaveFileResult Read(std::span<const std::uint8_t> bytes);
};
