// Small contracts of the exports that need no probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "probe_interface/quordll.h"
#include "support/program_process.h"

class QuordllExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before the first call into the library. The process id in the name keeps runs side
        // by side apart, while the cases of one process share the namespace and must undo what
        // they leave there.
        setenv("KELMORA_QUORDLL_NAMESPACE", ("it" + std::to_string(getpid())).c_str(), 1);
    }
};

TEST_F(QuordllExportsTest, WordCommandsAreCaseSensitive)
{
    // Starts at 7, which no check expects, so a query that reports success without writing a value
    // is noticed.
    uint32_t value = 7;
    struct Case {
        const char* word;
        int result;
    };
    // The result tells only whether the word is known. The order matters: the disabling word is
    // the last one accepted, so the query after the loop reads 0.
    const Case cases[] = {{"EnableQuorusbdll", 1}, {"enablequorusbdll", 0},
                          {"DisableQuorusbdll", 1}, {"NoSuchWord", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Command(c.word), c.result);
    }
    EXPECT_EQ(CommandWithGetDWORD("IsEnableQuorusbdll", &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Command("EnableQuorusbdll"), 1);
    EXPECT_EQ(CommandWithGetDWORD("IsEnableQuorusbdll", &value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(CommandWithGetDWORD("GetType1To3CmdNo", &value), 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(CommandWithGetDWORD("isenablequorusbdll", &value), 0);
}

TEST_F(QuordllExportsTest, ClosingTheCurrentExtraHandleMakesTheDefaultCurrent)
{
    QuorHandleRef defaultHandle = QUOR_SelectDefaultHandle();
    ASSERT_NE(defaultHandle, nullptr);
    int defaultId = 0;
    QUOR_GetQuordllId(&defaultId);
    // The cancel comes before the count is read and the extra handle is created, so the count
    // compared below includes it.
    QUOR_Cancel();
    const int cancels = QUOR_GetCancelCount();

    QuorHandleRef extra = QUOR_CreateHandle();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(QUOR_SelectDefaultHandle(), defaultHandle);  // not made current by creation
    EXPECT_EQ(QUOR_SelectHandle(extra), extra);
    int extraId = 0;
    QUOR_GetQuordllId(&extraId);
    EXPECT_NE(extraId, defaultId);
    EXPECT_EQ(QUOR_GetCancelCount(), cancels);  // copied from the handle current at creation
    EXPECT_EQ(QUOR_GetKvdlType(), -1);

    // The extra handle is current when it is closed; the calls after this must reach the default
    // one, which the id at the end confirms.
    EXPECT_EQ(QUOR_CloseHandle(extra), 0);
    EXPECT_EQ(QUOR_SelectHandle(nullptr), defaultHandle);
    EXPECT_EQ(QUOR_CloseHandle(defaultHandle), 0);  // the default handle stays
    int id = 0;
    EXPECT_EQ(QUOR_GetQuordllId(&id), 0);
    EXPECT_EQ(id, defaultId);
}

TEST_F(QuordllExportsTest, RefusalsAndStubs)
{
    EXPECT_EQ(QUOR_Open(3), 0xFFFF);
    EXPECT_EQ(QUOR_Open(11), 0xFFFF);
    // Kind 5 stays open until QUOR_Close below, so the calls between are refused or accepted with
    // that kind open.
    ASSERT_EQ(QUOR_Open(5), 0);
    EXPECT_EQ(QUOR_GetKvdlType(), 5);
    uint16_t command[8] = {0x50};
    EXPECT_NE(QUOR_Type1(command, 4, 16), 0);
    EXPECT_EQ(SOCK_SetIpAddress(0x7F000001), 0xFFFF);  // kind 13 only
    EXPECT_EQ(HANDSHK_SetTimeOutMs(100), 0xFFFF);      // kind 12 only
    // Here the value decides, not the kind: 3 is refused and 1 is taken with the same kind open.
    EXPECT_EQ(HANDSHK_SetMutexUse(3), 0xFFFF);
    EXPECT_EQ(HANDSHK_SetMutexUse(1), 0);
    EXPECT_EQ(QUOR_CreQuorId(0), 0xFFFF);
    for (int result : {SCSI_Inquiry(), SCSI_RefControlCount(), SCSI_SearchId(), SCSI_SelId()}) {
        EXPECT_EQ(result, 0xFFFF);
    }
    uint16_t split[8] = {0x70};
    EXPECT_EQ(QUOR_Type2_2(split, 16), 0x8C02);
    // The error code is returned and also written over the first command word, which was 0x70.
    EXPECT_EQ(split[0], 0x8C02);

    uint8_t* buffer = nullptr;
    EXPECT_EQ(QUOR_GetBlf(&buffer), 0);
    // The buffer is lent once: a second request before the release is refused.
    EXPECT_EQ(QUOR_GetBlf(&buffer), 0xFFFF);
    EXPECT_EQ(QUOR_RelBlf(0), 0);
    EXPECT_EQ(QUOR_Close(), 0);
    EXPECT_EQ(QUOR_GetKvdlType(), -1);
}

TEST_F(QuordllExportsTest, BridgeRequestsAreKeptForEveryProcess)
{
    // Filled beforehand, so the empty string below shows that the refused call itself cleared the
    // name.
    char name[256] = "x";
    EXPECT_EQ(QUOR_GetReqBrdgServerName(name), 0xFFFF);
    EXPECT_STREQ(name, "");
    ASSERT_EQ(QUOR_ReqBrdgServer("Bench A"), 0);
    // One request is kept at a time, and only its exact name clears it: "bench a" leaves "Bench A"
    // in place.
    EXPECT_EQ(QUOR_ReqBrdgServer("Other"), 0xFFFF);
    EXPECT_EQ(QUOR_ClrReqBrdgServer("bench a"), 0xFFFF);
    EXPECT_EQ(QUOR_GetReqBrdgServerName(name), 0);
    EXPECT_STREQ(name, "Bench A");
    EXPECT_EQ(QUOR_ClrReqBrdgServer("Bench A"), 0);
    EXPECT_EQ(QUOR_GetReqBrdgClientName(name), 0xFFFF);
    // A server of one name at a time; an endpoint that is no client has nobody to ask.
    ASSERT_EQ(QUORBRDG_OpenServer("Bench A"), 0);
    EXPECT_EQ(QUORBRDG_OpenServer("Bench A"), 0xFFFF);
    EXPECT_EQ(QUORBRDG_CloseServer("Bench A"), 0);
    EXPECT_EQ(QUORBRDG_ChkAliveForClient(), 0xFFFF);
}

TEST_F(QuordllExportsTest, AHostWrittenInCIncludesTheHeaderAndCallsExports)
{
    ProgramProcess client("quordll_c_client", {}, {.output = true});
    const std::string id = client.NextLine();
    EXPECT_EQ(client.Wait(), 0);
    // atoi gives 0 for an empty or non-numeric line, so a client that printed no id fails here
    // too.
    EXPECT_GE(std::atoi(id.c_str()), 1) << id;
}
