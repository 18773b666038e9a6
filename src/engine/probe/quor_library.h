#pragma once

#include <cstdint>

// The quordll exports the probe link uses, behind one interface so that the link can be
// driven by a scripted library in tests. The default binding calls libquordll.so; arguments
// and results are those of its C interface.
class IQuorLibrary {
public:
    using VoidCallback = void (*)();

    virtual ~IQuorLibrary() = default;
    virtual int Open(int kind) = 0;
    virtual int Close() = 0;
    virtual int Sel(int kind) = 0;
    virtual int GetBlf(std::uint8_t** out) = 0;
    virtual int RelBlf() = 0;
    virtual int AcreQuorId(int* id) = 0;
    virtual int DelQuorId() = 0;
    // Makes id the current QuorId of the handle.
    virtual int SelQuorId(int id) = 0;
    virtual int Type1(std::uint8_t* buf, int sndLen, int rcvLen) = 0;
    virtual int Type3_1(std::uint8_t* buf, int sndLen) = 0;
    virtual int Type3_2(std::uint8_t* buf, int sndLen) = 0;
    virtual int Type3_3(std::uint8_t* buf, int sndLen) = 0;
    // Any thread.
    virtual int RefStat(int* state, int* sent, int* received) = 0;
    // Any thread.
    virtual int Cancel() = 0;
    virtual int EntryCallBackEmptyAns(VoidCallback fn) = 0;
    // True when connection n was selected.
    virtual bool SelConnectNo(int n) = 0;
    virtual std::uint32_t GetProductId(int n) = 0;
    // After a command that another process held off (the library's QUOR_HELD): the holder's
    // process id, 0 when not known, and its program name.
    virtual int GetHolder(char* name, int size) {
        if (name != nullptr && size > 0) name[0] = '\0';
        return 0;
    }
};

// The binding to libquordll.so.
IQuorLibrary& Quordll();
