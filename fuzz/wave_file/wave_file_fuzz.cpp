// Opens arbitrary bytes as a waveform file in the viewer. A file is refused, or every row it
// opens with can be drawn from every sample: each pin and group member names a byte that
// each sample holds, so the views never read outside a sample.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "silent_messages.h"
#include "waveform/wave_viewer_doc.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SilentMessages silent;
    MessageService* previous = SetMessageService(&silent);
    CWaveViewerDoc viewer;
    if (viewer.Read(std::span<const std::uint8_t>(data, size)) == WaveFileResult::Opened) {
        const CSamplingResult& samples = viewer.GetSamples();
        for (std::uint32_t i = 0; i < samples.GetCount(); ++i) {
            const auto sample = samples.GetResult(i);
            for (const auto& row : viewer.GetPattern()->GetSignals()) {
                if (row->IsGroup()) {
                    const auto& group = static_cast<const CGroup&>(*row);
                    group.GetValue(sample);  // throws, and the fuzzer reports it, when outside
                    continue;
                }
                const int index = static_cast<const CPin&>(*row).GetPortIndex();
                Check(index >= 0 && static_cast<std::size_t>(index) < sample.size());
            }
        }
    }
    SetMessageService(previous);
    return 0;
}
