#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conntest/board_lookup.h"
#include "conntest/ct_records.h"
#include "conntest/ct_signals.h"
#include "conntest/error_list_file.h"
#include "conntest/name_tables.h"
#include "conntest/net.h"
#include "model/named_item.h"

class Archive;
class CFileSetWrite;
class CNetListFile;
class CDevice;
class IConnectionTestHost;

// Notations of a whole test.
enum : std::int32_t {
    kNotationNone = 0,
    kNotationBinary = 1,
    kNotationHex = 2,
};

// Columns of the connection test's list.
enum : int {
    kColumnMark = 0,
    kColumnNetNumber = 1,
    kColumnOutputPins = 2,
    kColumnInputPins = 3,
    kColumnOutputValue = 4,
    kColumnExpectedValue = 5,
    kColumnInputValue = 6,
    kColumnResult = 7,
};

// One connection test of the project: its nets, value rows and name tables as read from its
// files or the project file, the paths of those files, and what resolution against the
// project's board made of them (pins, groups, ports, display rows), rebuilt by Build and
// Rebuild and never stored. Paths are kept as text: '/' and, in texts stored by older
// versions, '\\' separate folders.
class CConnectionTest : public CModifiableNamedElement {
public:
    // From a net list path: folder, net list path, data list path (folder, base name, ".kxv")
    // and name (the base name without its last extension) when the text has a separator after
    // its first character; otherwise the text is the name and there are no paths. Then
    // ResetContents. The host (the project) may be null: then nothing resolves.
    CConnectionTest(const std::string& path, IConnectionTestHost* host);

    // Empties the paths, tables, nets and rows, clears the flags and notations, then
    // ResolveDeviceNames.
    void ResetContents();
    // Appends a [DeviceName] row for every device of the board with its own reference name
    // that no row names yet.
    void ResolveDeviceNames();

    // The stored path, or else the name with ".kxn" (".kxv", ".csv") when it has no '.', or
    // else the name.
    std::string GetNetListPath() const;
    std::string GetDataListPath() const;
    // The name with ".csv" (the name alone when it has a '.'), in the net list's folder: the
    // results file Save Results proposes. The stored result path is kept for the record only.
    std::string GetResultPath() const;
    // The folder of the net list path, "" when it has none: the folder of every file beside
    // the net list (port name files, the error list). The project file stores a folder too,
    // which is never used for a path.
    std::string GetFolder() const;
    // The folder part of a net list path as GetFolder gives it.
    static std::string FolderOfPath(const std::string& netListPath);
    // The net list path as stored: empty for a test never opened from or saved to a file.
    const std::string& GetStoredNetListPath() const { return m_netListPath; }
    void SetResultPath(const std::string& path) { m_resultPath = path; }
    // Sets the net list path and the data list beside it; a path with a folder sets the name
    // as the constructor does, any other text becomes the name.
    void SetPathsFromNetList(const std::string& path);
    // The name and paths SetPathsFromNetList(path) would give the test (the data list path as
    // GetDataListPath would then return it).
    struct Names {
        std::string name;
        std::string netListPath;
        std::string dataListPath;
    };
    Names NamesFromNetList(const std::string& path) const;
    // Clears every path, then takes the name as the constructor takes its text.
    void Rename(const std::string& name);

    // ResetContents, SetPathsFromNetList, Load; a net list that cannot be opened is told as
    // Load tells it and leaves the test as it was.
    bool Reload(const std::string& path);
    // Reads the net list and the data list and builds the test. Every problem found is
    // written to the error list folder/name.kxe, which is summed up by message 2072 and
    // deleted when it stays empty (an error list that cannot be written is told, with the
    // problems); a net list that cannot be read is shown at once. True when both files were
    // read without a failure.
    bool Load();
    // False when the last Load or Reload could not open the net list: it read nothing.
    bool NetListOpened() const { return m_netListOpened; }
    // Writes the net list to path (the test takes it as its net list path and name when it
    // differs), the data list beside it and the port name files, after bringing the
    // [DeviceName] and [PortNameFile] rows up to date. All or nothing: every file is written
    // to a temporary file first and put in place only when all were written. A text that
    // would not read back as it stands (a ',' in a name), the rows the save adds included, a
    // data list that the last Load could not read, or a file that cannot be written refuses
    // the save with one message (unless quiet): no file changes, and the test keeps its name,
    // paths, rows and flags. True when every file was written; the data-updated flag is then
    // cleared.
    bool Save(const std::string& path, bool quiet);
    // Writes the results file; a failed write is shown unless quiet and keeps the
    // results-unsaved flag.
    bool SaveResults(const std::string& path, bool quiet);
    // A [PortNameFile] row for every device with renamed ports that no row names, its file
    // named as GeneratedPortNameFile names it for a test of that name.
    void AddPortNameFileRows(const std::string& testName);
    // "<name>_<reference>.pn", with every character that would not read back as one word of
    // a row (blanks, ',', ';', line ends), and a leading '.', as '_'.
    static std::string GeneratedPortNameFile(const std::string& testName,
                                             const std::string& reference);
    // A plain name ending in "_<reference>.pn" that GeneratedPortNameFile could have given.
    static bool IsGeneratedPortNameFile(const std::string& file, const std::string& reference);

    // The project-file record, version 3: name, folder, net list, data list and result
    // paths, notation, name display mode, the two flags, device names, groups, nets, value
    // rows, port name files. Reads versions 1 to 3 (above 3 as 3; 8-bit strings in code page
    // 932 below 3; no port name files in 1). Loading replaces the tables, nets and rows the
    // test held, then builds the test against the project. A relative net list path read is
    // taken from fileFolder, the folder of the project file that holds the record (never the
    // working folder; with none given it stays as stored); a path with a drive letter is not
    // relative. The folder, net list and data list texts read are stored back as they were
    // read until the test's paths change.
    void Serialize(Archive& ar, const std::filesystem::path& fileFolder = {});

    // ClearResolved, the four resolution steps, BuildRows, ApplyDataValues. Always true.
    bool Build();
    // As Build without the device names and port name files. A net whose pin list now
    // resolves to other ports, or to its ports in another order (a group edited), loses the
    // values whose bits changed meaning, as an edit of that pin list does.
    bool Rebuild();
    // Empties the display rows, the resolved pins and groups and the resolved ports.
    void ClearResolved();

    // Resolution against the project (each reports into the error list while it is open).
    bool ResolveDeviceReferences();
    bool ResolvePortNameFiles();
    bool ResolveGroups();
    void ResolvePinList(CNetElementList& list);
    bool ValidateNets();
    static bool HasInputOnlyPinInOutputs(const PortPtrList& ports);
    static bool HasOutputOnlyPinInInputs(const PortPtrList& ports);
    // At least two ports and one of them twice.
    static bool HasRedundantPin(const PortPtrList& ports);
    static bool HasPinInBothLists(const PortPtrList& outputs, const PortPtrList& inputs);
    // True when a control cell of an output port also enables a port of its device that the
    // outputs lack; driven and missing then name that cell's ports of each kind (full names,
    // ", " between them).
    bool FindPartlyDrivenControlCell(const PortPtrList& outputs, std::string& driven,
                                     std::string& missing) const;
    // The text of the pin list's problem, "" without one.
    std::string GetPinListErrorText(const CNet& net, const CNetElementList& list) const;
    // The ports of a pin list's signals, groups expanded in member order.
    PortPtrList GetNetPorts(const SignalPtrList& signals) const;

    // Display rows from the nets and value rows; nets without value rows get an empty one.
    bool BuildRows();
    // Parses the output and expected value of every value row.
    bool ApplyDataValues();
    void ParseDataValue(CCTDataValue& value);
    // Parses the text into value, masks and format; the error id, 0 for a valid text.
    static std::int32_t ParseValueText(CCTDataValue& value);
    // Writes the text from value, don't-care mask, pin count and format.
    static void FormatValueText(CCTDataValue& value);

    // After the device's reference name changed: its [DeviceName] row follows, the reference
    // name in force before is replaced by the new one in the group, net and port name file
    // texts, and the test is rebuilt. A second rename replaces the first one's name.
    void PropagateReferenceName(const CDevice& device);
    // After ports were renamed: group member and pin list tokens that no longer name a port
    // are written again from the ports they resolved to at the last build.
    void RefreshGroupMemberTexts();
    void RefreshNetPinListTexts();
    void RefreshPinListText(CNetElementList& list);
    static std::shared_ptr<CSignal> GetSignalAt(const SignalPtrList& list, int index);

    // One error list line: "<name>.kxn line#:<n> <detail> <text>\n" (".kxv" for the data
    // list); without a line number "<name>.kxn ", without a detail no detail.
    std::string FormatNetListError(std::int32_t id, std::int32_t line,
                                   const std::string& detail) const;
    std::string FormatDataListError(std::int32_t id, std::int32_t line,
                                    const std::string& detail) const;
    // The same line for the file with that extension and a text of its own.
    std::string ErrorListLine(const char* ext, std::int32_t line, const std::string& detail,
                              const std::string& text) const;
    // While open, the readers, the resolution and the row steps write their error list lines;
    // Load opens it on its file. Opened here it only gathers them; closing hands them back.
    void OpenErrorList() { m_errorList.OpenInMemory(); }
    std::vector<std::string> CloseErrorList() { return m_errorList.Close(); }
    bool IsErrorListOpen() const { return m_errorList.IsOpen(); }
    // Adds the line to the error list while it is open.
    void WriteError(const std::string& line) { m_errorList.Write(line); }

    // The engine. A row is an index into the display rows; for RunTest and
    // LearnExpectedValues row -1 means every row, otherwise mode 1 the rows of the row's net
    // and any other mode the row alone.
    bool CanCreateOutputPatterns(int row) const;
    // Replaces the value rows of the row's net by the automatic patterns (all zeros, 0101...,
    // 1010..., all ones over the output pins; the alternating ones only from two pins on).
    // The caller rebuilds the rows.
    bool CreateOutputPatternsAutomatically(int row);
    bool CreateOutputPatternsForAllNets();
    static std::string MakeAllZerosText(int n);
    static std::string MakeAlternating01Text(int n);
    static std::string MakeAlternating10Text(int n);
    static std::string MakeAllOnesText(int n);
    // Drives the value onto the ports, bit 0 on the last one, and checks them.
    static void SetOutputPortValues(const PortPtrList& ports, std::uint64_t value);
    // The captured levels, the last port as bit 0; high impedance reads as 0.
    static std::uint64_t ReadInputPortValues(const PortPtrList& ports);
    static void ReleaseOutputPorts(const PortPtrList& ports);
    // One EXTEST with the row's output value on its net's output pins; false when the scan
    // failed (captured is then not set).
    bool ApplyPattern(int row, std::uint64_t& captured);
    bool CanRunPattern(int row) const;
    bool CanLearnExpectedValues(int row) const;
    // Runs the row and judges it "OK" or "NG"; false when it cannot run or its scan failed
    // (the row then has no verdict).
    bool RunPattern(int row);
    // True when at least one row ran. The rows of the run lose their input values and
    // verdicts first; a failed scan ends the run with message 2094.
    bool RunTest(int row, int mode);
    // The captures become the expected values; true when at least one row learned. A failed
    // scan ends learning with message 2094.
    bool LearnExpectedValues(int row, int mode);
    // True when the last run or learning ended at a failed scan.
    bool DidScanFail() const { return m_scanFailed; }

    // Editing. A row is a display row, -1 for none or the whole list; an int& row is the
    // window's selection, which the operation moves. Each rebuilds the display rows (name
    // display only rewrites texts) and sets the data-updated flag (notation of the input
    // value and a name display that changed nothing leave it).
    // The display rows again from the nets and value rows (no new resolution of groups).
    void Refresh();
    // Columns 2 and 3 set a pin list (its net's values are cleared, outputs kept for 3), 4 an
    // output value (the row's expected and input values cleared), 5 an expected value.
    bool SetCellText(int row, int column, const std::string& text);
    // A new net after the row's net (appended for -1, which then selects the last row),
    // numbered above every net and value row, with one empty value row.
    void AddNet(int& row);
    // The row's net and its value rows; the selection goes to the first row of the net now at
    // its place (or the last net), -1 when none is left.
    void DeleteNet(int& row);
    // The selection stays on the same value row.
    void MoveNetUp(int& row);
    void MoveNetDown(int& row);
    bool CanMoveNetUp(int row) const;
    bool CanMoveNetDown(int row) const;
    bool CanEditPinList(int row) const;
    // Null without such a row.
    CNetElementList* GetOutputPinList(int row) const;
    // A new value row after the row's, of its net.
    void AddOutputPattern(int row);
    // The selection stays inside the display rows.
    void DeleteOutputPattern(int& row);
    // Notation of the whole list (row -1) or of the value in column 4, 5 or 6.
    bool CanDisplayHex(int row, int column) const;
    bool CanDisplayBinary(int row, int column) const;
    bool DisplayHex(int row, int column);
    bool DisplayBinary(int row, int column);
    // Pin lists by port names (mode 0) or pin names (1): the whole list (row -1) or the list
    // in column 2 or 3 of a net's first row.
    bool CanShowPortNames(int row, int column) const;
    bool CanShowPinNames(int row, int column) const;
    bool ShowNames(int row, int column, std::int32_t mode);
    // Tokens naming a port become its full name in the list's mode (the port takes the mode
    // as its name priority); false for an empty text.
    bool ConvertPinListNames(CNetElementList& list);
    // Dropped tokens: appended to the pin list cell of a net's first row; outside the rows a
    // new net gets them as its output list (columns up to 2) or input list.
    bool DropPins(int& row, int column, const std::string& text);
    // The display rows of the n-th net (from 1); false with 0 and 0 when there is none.
    bool GetNetRows(int n, int& first, int& count) const;

    // The Edit Pin List dialog's lists, entries named as the dialog shows them with the
    // signal's stored word (a port's name priority): the signals a list may hold (the test's
    // groups, the project's signals, the test's ports, the project's other ports that may
    // drive or read), and the signals the row's list holds now.
    const SignalPtrList& GetPinListSignals(bool forOutput);
    const SignalPtrList& GetPinListSignalsOfRow(int row, bool forOutput);
    void ParsePinListSignals(const CNetElementList& list, CCTPinGroupManager& target) const;
    // The chosen entries written as the row's output (input) pin list, ports by port name
    // (nameMode 0) or pin name (1).
    void SetPinListFromDialog(int row, bool forOutput, const SignalPtrList& chosen, int nameMode);
    // "ref.port(pin)" of every port of the signals, blank-separated.
    std::string FormatPortLabels(const SignalPtrList& signals) const;
    std::string GetOutputPinLabels(int row) const;
    std::string GetInputPinLabels(int row) const;

    CNetsManager& GetNets() { return m_nets; }
    const CNetsManager& GetNets() const { return m_nets; }
    CCTDataPatternsManager& GetDataPatterns() { return m_dataPatterns; }
    const CCTDataPatternsManager& GetDataPatterns() const { return m_dataPatterns; }
    CCTTestPatternsManager& GetTestPatterns() { return m_testPatterns; }
    const CCTTestPatternsManager& GetTestPatterns() const { return m_testPatterns; }
    CDeviceAliasInfoTable& GetDeviceNames() { return m_deviceNames; }
    const CDeviceAliasInfoTable& GetDeviceNames() const { return m_deviceNames; }
    CGroupInfoTable& GetGroupDefinitions() { return m_groups; }
    const CGroupInfoTable& GetGroupDefinitions() const { return m_groups; }
    CPortNameFileInfoTable& GetPortNameFiles() { return m_portNameFiles; }
    const CPortNameFileInfoTable& GetPortNameFiles() const { return m_portNameFiles; }
    CCTPinGroupManager& GetPinsAndGroups() { return m_pinsAndGroups; }
    CCTPortManager& GetPorts() { return m_ports; }
    bool IsDataUpdated() const { return m_dataUpdated; }
    void SetDataUpdated(bool updated) { m_dataUpdated = updated; }
    bool AreResultsUnsaved() const { return m_resultsUnsaved; }
    void SetResultsUnsaved(bool unsaved) { m_resultsUnsaved = unsaved; }
    std::int64_t GetTimeOfLastRun() const { return m_timeOfLastRun; }
    // The date of the results: when the earliest run whose verdict a row still shows began;
    // the time of the last run when no row has one.
    std::int64_t GetResultsTime() const;
    std::int32_t GetNotation() const { return m_notation; }
    void SetNotation(std::int32_t notation) { m_notation = notation; }
    std::int32_t GetNameDisplayMode() const { return m_nameDisplayMode; }
    void SetNameDisplayMode(std::int32_t mode) { m_nameDisplayMode = mode; }

private:
    // Warns when the test's files carry the marks of different saves (a save stopped between
    // two renames).
    void WarnOfMixedSave() const;
    // Load from a net list the caller may have opened already.
    bool LoadFrom(CNetListFile& netList);
    // Writes why the net list could not be opened into the open error list, closes it and
    // shows it.
    void ReportUnopenedNetList(const CNetListFile& netList);
    // Message 2072 naming the error list, or, when it could not be written, one that says why
    // and shows its first lines.
    std::string PatternErrorMessage(const std::vector<std::string>& lines) const;
    // True when every field of the net list and data list reads back as written; otherwise
    // message 2362 names the file and line (unless quiet).
    bool CanWriteFiles(const std::string& netListPath, const std::string& dataListPath,
                       bool quiet) const;
    // Net list path, data list path and name from a text with a folder part; false,
    // and nothing set, for any other text.
    bool SplitPath(const std::string& path);
    // The file a [PortNameFile] row names, in the folder of the net list path (the working
    // folder for a path without one): a plain name, or a path whose folder is that folder;
    // nothing for any other text (a folder part, a link name is refused where the file is
    // opened), nor for a test without a net list path or one in a folder with a drive letter.
    static std::optional<std::filesystem::path> PortNameFilePath(const std::string& file,
                                                                 const std::string& netListPath);
    // Every file a save to the target writes, in the set (temporary files); false with the
    // message naming the file that cannot be written and why.
    bool StageSaveFiles(const Names& target, CFileSetWrite& files, std::string& failure) const;
    // The index of the row's net when it may change places with the net above (below) it;
    // -1 when there is none or it has the same number.
    int NetIndexToPass(int row, bool up) const;
    void MoveNet(int& row, bool up);
    // The first display row of the net at that index; -1 when none.
    int FirstRowOfNetAt(int index) const;
    CCTDataValue* ValueAt(int row, int column) const;
    CNetElementList* PinListCell(int row, int column) const;
    bool CanShowNames(int row, int column, std::int32_t mode) const;
    bool DisplayIn(int row, int column, std::int32_t format);
    // The display rows RunTest and LearnExpectedValues take for (row, mode).
    std::vector<int> ChosenRows(int row, int mode) const;
    // Empties the row's input value and verdict.
    void ClearVerdict(int row);
    // The ports each net's pin lists resolved to, and the value rows the net shows.
    struct ResolvedNet {
        const CNet* net;
        PortPtrList outputs;
        PortPtrList inputs;
        std::vector<std::shared_ptr<CCTDataPattern>> rows;
    };
    std::vector<ResolvedNet> ResolvedNets() const;
    // After a new resolution: the rows of a net whose output (input) ports differ from before,
    // both resolved and the list not in error now, lose their output, expected and input
    // values (expected and input values) and verdicts; the data-updated flag is set then.
    void DropValuesOfChangedNets(const std::vector<ResolvedNet>& before);
    // After a run or learning: message 2094 when a scan failed, the engine's why below it.
    void EndScans();
    // A scan failed: noted with the engine's why, for EndScans.
    void NoteScanFailed();
    std::shared_ptr<CPort> FindPort(const std::string& token) const;
    // The port's name priority from the token's part after its first '.'.
    static void SetNamePriorityFromToken(CPort& port, const std::string& token);
    // The group of a pin list token: the test's, or one taken over from the project.
    std::shared_ptr<CGroup> FindOrImportGroup(const std::string& name);
    // The token rewritten from the port at the pin's index when it no longer names a port.
    std::string RefreshedToken(const std::string& token, const CPin* pin) const;

    IConnectionTestHost* m_host;
    std::string m_netListPath;
    std::string m_dataListPath;
    // The folder, net list and data list texts of the record read, while the paths are
    // those it gave.
    struct StoredPaths {
        std::string folder, netList, dataList;
    };
    std::optional<StoredPaths> m_storedPaths;
    CNetsManager m_nets;
    CCTDataPatternsManager m_dataPatterns;
    CCTTestPatternsManager m_testPatterns;
    std::string m_resultPath;
    bool m_dataUpdated = false;
    bool m_resultsUnsaved = false;
    CDeviceAliasInfoTable m_deviceNames;
    CGroupInfoTable m_groups;
    std::int64_t m_timeOfLastRun = 0;
    std::int32_t m_notation = kNotationNone;
    CErrorListFile m_errorList;
    // The data list the last Load found but could not read; no save overwrites it.
    std::string m_unreadDataList;
    bool m_netListOpened = true;
    bool m_scanFailed = false;
    std::string m_scanFailure;  // the engine's why of the last failed scan
    CCTPinGroupManager m_pinsAndGroups;
    CCTPortManager m_ports;
    CPortNameFileInfoTable m_portNameFiles;
    std::int32_t m_nameDisplayMode = 0;
    CCTPinGroupManager m_offeredSignals;
    CCTPinGroupManager m_editedSignals;
    // While a resolution step runs, FindPort looks ports up through it.
    mutable std::optional<CBoardLookup> m_lookup;
};
