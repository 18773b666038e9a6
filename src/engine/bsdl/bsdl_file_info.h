#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Archive;

// One entry of the BSDL library: one device in one package, and the compiled file that
// describes it.
class CBSDLFileInfo {
public:
    void Serialize(Archive& ar);

    std::string m_manufacturer;
    std::string m_device;  // the BSDL entity
    std::string m_package;
    std::uint32_t m_idcode = 0;
    std::string m_bsdlFileName;      // name of the BSDL source file, without folder
    std::string m_compiledFileName;  // the .cbs file in the library folder
    std::string m_idcodeText;        // "%08X", or "X%07X" when the version field is open
    bool m_systemLibrary = true;     // supplied library (true) or registered by the user

    friend bool operator==(const CBSDLFileInfo&, const CBSDLFileInfo&) = default;
};

// Entries by value, in the order of the list file or of a search.
class CBSDLFileInfoTable : public std::vector<CBSDLFileInfo> {
public:
    using std::vector<CBSDLFileInfo>::vector;

    // The first entry equal in manufacturer, device, package, IDCODE, BSDL file name and
    // compiled file name (the IDCODE text and the flag are not compared); -1 when none is.
    int Find(const CBSDLFileInfo& entry) const;
    // Overwrites the entry Find gives with the given one, or appends it.
    void AddUnique(const CBSDLFileInfo& entry);
    void AddUnique(const CBSDLFileInfoTable& other);

    // The list-file form: a count, then every entry's record.
    void Serialize(Archive& ar);
};
