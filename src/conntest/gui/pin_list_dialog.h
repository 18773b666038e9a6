#pragma once

#include <QDialog>

#include <set>

#include "model/signal.h"

class QButtonGroup;
class QListWidget;
class QPushButton;

// Signals in the natural order of their names; equal names are one entry.
struct NaturalSignalOrder {
    bool operator()(const std::shared_ptr<CSignal>& a, const std::shared_ptr<CSignal>& b) const;
};

// "Edit Pin List": the chosen members of a pin list (most significant at the top) beside
// every group and pin the test offers (natural order), an Add button between them, the
// chosen list's Delete, Up and Down buttons, and the choice of port or pin names. OK needs at
// least one member. Its place and size are kept in the settings ("CEditPinListDialog") and
// come back at the next run; it cannot be made smaller than it opens.
class CEditPinListDialog : public QDialog {
    Q_OBJECT
public:
    CEditPinListDialog(SignalPtrList current, QWidget* parent = nullptr);

    void SetCandidateSignals(const SignalPtrList& signals);
    void SetNamePriority(int priority) { m_namePriority = priority; }
    // 0 port names, 1 pin names; the radio's choice after OK.
    int NamePriority() const { return m_namePriority; }
    // The chosen members, most significant first (after OK).
    const SignalPtrList& GetChosenSignals() const { return m_chosen; }

    QListWidget& ChosenList() const { return *m_chosenList; }
    QListWidget& CandidateList() const { return *m_candidateList; }
    // Moves the selected candidates to the end of the chosen list.
    void AddSelected();
    // Removes the selected members; they go back to the candidates.
    void DeleteSelected();
    void MoveSelected(bool up);
    // Takes the radio's choice and the chosen members, then closes with OK.
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FillCandidates();
    void UpdateOk();
    void SaveGeometry();

    SignalPtrList m_initial;
    SignalPtrList m_offered;
    std::set<std::shared_ptr<CSignal>, NaturalSignalOrder> m_candidates;
    SignalPtrList m_chosen;
    int m_namePriority = 0;
    bool m_initialised = false;
    QListWidget* m_chosenList;
    QListWidget* m_candidateList;
    QButtonGroup* m_radios;
    QPushButton* m_ok;
};
