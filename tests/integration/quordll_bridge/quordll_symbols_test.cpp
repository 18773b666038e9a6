// The dynamic symbol table of libquordll.so holds the library's 80 C exports and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "base/files.h"

namespace {

// Names stand here as nm prints them, so C++ mangling of an export would show up as a mismatch. A
// change to the library's exports needs a change here and, if their number changes, in the size
// check of the test.
const std::set<std::string> kExports = {
    // library and handles
    "QUOR_CreateHandle", "QUOR_CloseHandle", "QUOR_SelectHandle", "QUOR_SelectDefaultHandle",
    "QUOR_GetQuordllId", "QUOR_SelQuordllId", "QUOR_IsSelfReady", "QUOR_GetKvdlType",
    "QUOR_GetQuorCtrlMutex", "QUOR_ReleaseQuorCtrlMutex",
    // transport
    "QUOR_Open", "QUOR_Close", "QUOR_Sel", "QUOR_RelDeviceDriver", "HANDSHK_SetTimeOutMs",
    "HANDSHK_SetMutexUse", "SOCK_SetIpAddress", "QUORUSB_GetProductId", "QUORUSB_SelConnectNo",
    "QUORUSB_GetConnectNo", "SCSI_Inquiry", "SCSI_RefControlCount", "SCSI_SearchId",
    "SCSI_SelId",
    // command buffer and QuorIds
    "QUOR_GetBlf", "QUOR_RelBlf", "QUOR_AcreQuorId", "QUOR_AcreSystemQuorId", "QUOR_DelQuorId",
    "QUOR_SelQuorId", "QUOR_GetCurrentQuorId", "QUOR_CreQuorId",
    // transactions
    "QUOR_Type1", "QUOR_Type1WithCallback", "QUOR_Type1MultiQuorIdWithCallback",
    "QUOR_Type1or3", "QUOR_Type2_1", "QUOR_Type2_2", "QUOR_Type3_1", "QUOR_Type3_2",
    "QUOR_Type3_3", "QUOR_Type1To3Enter", "QUOR_Type1To3Exit", "QUOR_IsType1To3",
    "QUOR_SetType3OpeCmdPktAlloc", "QUOR_SndToEcp", "QUOR_RcvFromEcp", "QUOR_Reset",
    "QUOR_Cancel", "QUOR_GetCancelCount", "QUOR_WaitCmdMutex", "QUOR_ReleaseCmdMutex",
    "QUOR_EntryCallBackAtCmdEnter", "QUOR_LeaveCallBackAtCmdEnter",
    // receiving
    "QUOR_RefStat", "QUOR_SetAnsTimeOutMs", "QUOR_GetAnsTimeOutMs", "QUOR_SetSleepMsMax",
    "QUOR_SetSleepMsMin", "QUOR_EntryCallBackEmptyAns", "RCVANS_GetLastErrorAns",
    // traffic monitor
    "QUOR_SetPeepMode", "QUOR_GetPeepMode", "QUOR_SetPeepEnable", "QUOR_TGetPeepData",
    "QUOR_TGetPeepDataP", "QUOR_CompleteGetPeepData", "PEEP_Printf",
    // bridges and their requests
    "QUORBRDG_OpenServer", "QUORBRDG_CloseServer", "QUORBRDG_SetBrdgNameForClient",
    "QUORBRDG_ChkAliveForClient", "QUOR_ReqBrdgServer", "QUOR_GetReqBrdgServerName",
    "QUOR_ClrReqBrdgServer", "QUOR_ReqBrdgClient", "QUOR_GetReqBrdgClientName",
    "QUOR_ClrReqBrdgClient",
    // word commands
    "Command", "CommandWithGetDWORD",
};

}  // namespace

TEST(QuordllSymbolsTest, DynamicSymbolTableHoldsExactlyTheEightyExports)
{
    // The set drops duplicates, so a name entered twice above would leave 79 and fail here rather
    // than hide a missing one.
    ASSERT_EQ(kExports.size(), 80u);
    // --defined-only leaves out the symbols the library imports, such as those of the C library,
    // which -D alone would list too. The single quotes keep a folder name with spaces in one shell
    // argument.
    const std::string command =
        "nm -D --defined-only '" + (ProgramFolder() / "libquordll.so").string() + "'";
    FILE* nm = popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> defined;
    char line[4096];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        char address[64];
        char type[8];
        char name[4000];
        // A line such as "0000000000001a20 T QUOR_Open" gives three fields and adds QUOR_Open; a
        // line with fewer is skipped. Each width is one below its buffer's size, leaving room for
        // the terminating null.
        if (std::sscanf(line, "%63s %7s %3999s", address, type, name) == 3) {
            defined.insert(name);
        }
    }
    // popen succeeds even if the shell cannot find nm; the exit status reveals that, or an
    // unreadable library, before the sets are compared.
    ASSERT_EQ(pclose(nm), 0);
    // Equality works both ways: a lost export and an extra visible symbol each fail.
    EXPECT_EQ(defined, kExports);
}
