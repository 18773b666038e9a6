// Opens arbitrary bytes as a waveform file in the viewer. A sample may hold fewer bytes than a
// row names (the views draw no data there, as for an index no sample holds); a group's value
// is taken from a sample that holds all its members' bytes without reading outside it.

#include <cstdint>
#include <span>

#include "silent_messages.h"
#include "waveform/wave_viewer_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SilentMessages silent;
    MessageService* previous = SetMessageService(&silent);
    CWaveViewerDoc viewer;
    if (viewer.Read(std::span<const std::uint8_t>(data, size)) == WaveFileResult::Opened) {
        const CSamplingResult& samples = viewer.GetSamples();
        for (std::uint32_t i = 0; i < samples.GetCount(); ++i) {
            const auto sample = samples.GetResult(i);
            for (const auto& row : viewer.GetPattern()->GetSignals()) {
                if (!row->IsGroup())
                    continue;
                const auto& group = static_cast<const CGroup&>(*row);
                bool holds = true;
                for (const CPin& pin : group.GetPins())
                    holds = holds && static_cast<std::size_t>(pin.GetPortIndex()) < sample.size();
                if (holds)
                    group.GetValue(sample);  // throws, and the fuzzer reports it, when outside
            }
        }
    }
    SetMessageService(previous);
    return 0;
}
