#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conntest/ct_records.h"
#include "conntest/ct_signals.h"
#include "conntest/error_list_file.h"
#include "conntest/name_tables.h"
#include "conntest/net.h"
#include "model/named_item.h"

class Archive;
class CDevice;
class IConnectionTestHost;

// Notations of a whole test.
enum : std::int32_t {
    kNotationNone = 0,
    kNotationBinary = 1,
    kNotationHex = 2,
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
    std::string GetResultPath() const;
    const std::string& GetFolder() const { return m_folder; }
    void SetResultPath(const std::string& path) { m_resultPath = path; }
    // Sets the net list path; a path with a folder sets folder, name and data list path as
    // the constructor does, any other text becomes the name.
    void SetPathsFromNetList(const std::string& path);
    // Clears every path, then takes the name as the constructor takes its text.
    void Rename(const std::string& name);

    // ResetContents, SetPathsFromNetList, Load.
    bool Reload(const std::string& path);
    // Reads the net list and the data list and builds the test. Every problem found is
    // written to the error list folder/name.kxe, which is summed up by message 2072 and
    // deleted when it stays empty; a net list that cannot be read is shown at once. True when
    // both files were read without a failure.
    bool Load();
    // Writes the net list to path (the test takes it as its net list path when it differs)
    // and the data list beside it, after bringing the [DeviceName] and [PortNameFile] rows up
    // to date and writing the port name files. A failed write is shown unless quiet and keeps
    // the data-updated flag. True when both files were written.
    bool Save(const std::string& path, bool quiet);
    // Writes the results file; a failed write is shown unless quiet and keeps the
    // results-unsaved flag.
    bool SaveResults(const std::string& path, bool quiet);
    // Appends a [PortNameFile] row for every device with renamed ports that no row names,
    // then writes each row's file (inside the test's folder only) with the device's renamed
    // ports.
    void ApplyPortNameFiles();

    // The project-file record, version 3: name, folder, net list, data list and result
    // paths, notation, name display mode, the two flags, device names, groups, nets, value
    // rows, port name files. Reads versions 1 to 3 (above 3 as 3; 8-bit strings in code page
    // 932 below 3; no port name files in 1). Loading replaces the tables, nets and rows the
    // test held, then builds the test against the project.
    void Serialize(Archive& ar);

    // ClearResolved, the four resolution steps, BuildRows, ApplyDataValues. Always true.
    bool Build();
    // As Build without the device names and port name files.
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
    // True when at least one row ran. A failed scan ends the run.
    bool RunTest(int row, int mode);
    // The captures become the expected values; true when at least one row learned. A failed
    // scan ends learning.
    bool LearnExpectedValues(int row, int mode);
    // True when the last run or learning ended at a failed scan.
    bool DidScanFail() const { return m_scanFailed; }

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
    std::int32_t GetNotation() const { return m_notation; }
    void SetNotation(std::int32_t notation) { m_notation = notation; }
    std::int32_t GetNameDisplayMode() const { return m_nameDisplayMode; }
    void SetNameDisplayMode(std::int32_t mode) { m_nameDisplayMode = mode; }

private:
    // Folder, net list path, data list path and name from a text with a folder part; false,
    // and nothing set, for any other text.
    bool SplitPath(const std::string& path);
    // The file a [PortNameFile] row names, inside the test's folder: a plain name or a
    // relative path in it, or an absolute path that lies in it; nothing for any other text.
    std::optional<std::filesystem::path> PortNameFilePath(const std::string& file) const;
    // The display rows RunTest and LearnExpectedValues take for (row, mode).
    std::vector<int> ChosenRows(int row, int mode) const;
    std::shared_ptr<CPort> FindPort(const std::string& token) const;
    // The port's name priority from the token's part after its first '.'.
    static void SetNamePriorityFromToken(CPort& port, const std::string& token);
    // The group of a pin list token: the test's, or one taken over from the project.
    std::shared_ptr<CGroup> FindOrImportGroup(const std::string& name);
    // The token rewritten from the port at the pin's index when it no longer names a port.
    std::string RefreshedToken(const std::string& token, const CPin* pin) const;

    IConnectionTestHost* m_host;
    std::string m_folder;
    std::string m_netListPath;
    std::string m_dataListPath;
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
    bool m_scanFailed = false;
    CCTPinGroupManager m_pinsAndGroups;
    CCTPortManager m_ports;
    CPortNameFileInfoTable m_portNameFiles;
    std::int32_t m_nameDisplayMode = 0;
};
