#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pin_status/sampling_result.h"
#include "waveform/sample_summary.h"
#include "waveform/wave_hints.h"
#include "waveform/wave_view_pattern.h"

// What both waveform documents hold and their views draw: the pattern, the ring of samples
// and the interval. User-interface thread only.
class CWaveBaseDoc {
public:
    static constexpr std::uint32_t kDefaultIntervalMs = 100;

    // A pattern "wave1" of no project, interval 100 ms, a ring of full capacity.
    CWaveBaseDoc();
    virtual ~CWaveBaseDoc() = default;
    CWaveBaseDoc(const CWaveBaseDoc&) = delete;
    CWaveBaseDoc& operator=(const CWaveBaseDoc&) = delete;

    const std::shared_ptr<CWaveViewPattern>& GetPattern() const { return m_pattern; }
    const CSamplingResult& GetSamples() const { return m_samples; }
    // Block summaries of the samples, for zoomed-out drawing.
    const CSampleSummary& GetSummary() const { return m_summary; }
    std::uint32_t GetSamplingInterval() const { return m_interval; }
    bool IsSampling() const { return m_sampling; }
    bool HasSamples() const { return m_samples.GetCount() > 0; }
    // Unsaved samples.
    bool IsModified() const { return m_modified; }

    // "Waveform Display - title".
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const { return m_title; }
    // "Waveform Display" in the current language.
    static std::string DocumentName();

    // Rows trade places; samples stay (they are kept per port). Nothing at the edges.
    void MoveSignalUp(int row);
    void MoveSignalDown(int row);
    // The group at the row shows in the notation; hint 6, sent by the view that asked.
    void SetGroupFormat(int row, int format, const IWaveView* sender);

    // Views are not owned; a view removes itself before it goes.
    void AddView(IWaveView* view);
    void RemoveView(IWaveView* view);
    void UpdateAllViews(const IWaveView* sender, const WaveUpdate& update);

protected:
    // Empties the ring; with the pattern's port count as the new sample size when
    // portsChanged. Clears the modified flag.
    void ClearSamples(bool portsChanged);
    // After a row move, for the live document: the project is marked modified.
    virtual void OnRowsMoved() {}

    std::shared_ptr<CWaveViewPattern> m_pattern;
    CSamplingResult m_samples;
    CSampleSummary m_summary;  // follows m_samples: updated after every sample added or read
    std::uint32_t m_interval = kDefaultIntervalMs;
    bool m_sampling = false;
    bool m_modified = false;
    std::string m_title;

private:
    std::vector<IWaveView*> m_views;
};
