#include "engine/probe/probe_codes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/ipc/ipc_folder.h"
#include "base/ipc/ipc_name.h"
#include "base/ipc/shared_memory.h"
#include "support/env_setting.h"
#include "support/pid_namespace.h"
#include "support/recording_messages.h"
#include "support/shm_namespace.h"
#include "support/throwaway_user.h"

namespace {

struct MappingCase {
    const char* name;
    std::uint32_t status;
    int code;
};

class StatusMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(StatusMapping, MapsProbeStatusToProgramCode) {
    EXPECT_EQ(MapProbeStatus(GetParam().status), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusMapping,
    ::testing::Values(MappingCase{"Success", 0, 0}, MappingCase{"MoreFollows", 1, 1},
                      MappingCase{"Two", 2, 2}, MappingCase{"LibraryFailure", 0xFFFF, 0x4FFF},
                      MappingCase{"Cancelled", 0xFFFD, 0x4FFE},
                      MappingCase{"LibraryInUse", 0x3035, 53},
                      MappingCase{"CancellationRequest", 0x3003, 3},
                      MappingCase{"NotSupported", 0x8000, 20480},
                      MappingCase{"Status3000IsAFailure", 0x3000, 0x3000},
                      MappingCase{"Status3001IsAFailure", 0x3001, 0x3001},
                      MappingCase{"Status3002IsAFailure", 0x3002, 0x3002}),
    [](const auto& info) { return info.param.name; });

TEST(ProbeErrorText, NamedCodesShowTheirTextOthersTheHexCode) {
    EXPECT_EQ(ProbeErrorText(53), "QUOR library is in use");
    EXPECT_EQ(ProbeErrorText(2037), "The other Kelmora is using the Halyard Probe already.");
    EXPECT_EQ(ProbeErrorText(0x3000), "Unknown error occurred. (QUOR ERROR 3000H)");
    // A status below 0x3000 maps below zero: its code shows as 32 bits, not sign-extended.
    EXPECT_EQ(ProbeErrorText(MapProbeStatus(0x0102)),
              "Unknown error occurred. (QUOR ERROR ffffd102H)");
}

// The library's own results, as the library returns them and as the status mapping gives them,
// are told in words, never as a hex code.
TEST(ProbeErrorText, LibraryResultsAreToldInWords) {
    struct Case {
        std::uint32_t result;
        const char* text;
    };
    const std::string failed =
        "The probe interface library could not carry out the command: the Halyard Probe could "
        "not be reached or is kept by another program.";
    for (const Case& c :
         {Case{0xFFFF, failed.c_str()}, Case{0xFFFD, "Cancellation request has occurred"},
          Case{0x8C01, "The Halyard Probe did not answer the command in time."},
          Case{0x8C04, "The Halyard Probe did not answer the command in time."},
          Case{0x8C00, "The command could not be sent to the Halyard Probe."}}) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(ProbeErrorText(static_cast<int>(c.result)), c.text);
        EXPECT_EQ(ProbeErrorText(MapProbeStatus(c.result)), c.text);
    }
    // A time-out leaves the link as it is; only a failed send or receive loses it.
    EXPECT_FALSE(IsLinkLost(0x8C04));
    EXPECT_FALSE(IsLinkLost(MapProbeStatus(0x8C04)));
    EXPECT_FALSE(IsLinkLost(0x8C03));
}

// A probe held by another process past the command's bound: the text names the holder when
// the library could tell it.
TEST(ProbeErrorText, HeldProbeNamesItsHolderWhereKnown) {
    NoteProbeHolder(4321, "tarvis");
    for (const int code : {0x8C03, MapProbeStatus(0x8C03)}) {
        SCOPED_TRACE(code);
        const std::string text = ProbeErrorText(code);
        EXPECT_NE(text.find("held by another program (process 4321 tarvis)"), std::string::npos)
            << text;
    }
    NoteProbeHolder(0, "");
    const std::string text = ProbeErrorText(0x8C03);
    EXPECT_NE(text.find("held by another program and was not let go"), std::string::npos) << text;
}

TEST(ShowProbeError, SilentCodesShowNothingAndAnswerOk) {
    RecordingMessageService messages;
    for (int code : {32, 68, 83, 85}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(ShowProbeError(code), MessageAnswer::Ok);
    }
    EXPECT_TRUE(messages.Records().empty());
    ShowProbeError(57);
    ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Can't download ECP"});
    EXPECT_EQ(messages.Records()[0].kind, MessageKind::Error);
}

// The library cannot start while another user holds one of its objects. Where no folder of
// the user's own can be had (no XDG_RUNTIME_DIR, no home folder) the objects are kept in
// /dev/shm, and the failure names the object made there first by another user and why each
// folder was not used.
TEST(ProbeErrorText, LibraryFailureNamesAnObjectOfAnotherUserAndWhyNoFolderWasUsed) {
    const ThrowawayUser squatter("ps");
    const ThrowawayUser victim("pv");
    if (!squatter.Made() || !victim.Made()) {
        GTEST_SKIP() << "no other users can be made here: " << squatter.Why() << victim.Why();
    }
    const std::string squat = "/dev/shm/kelmora.%u." + TestShmNamespace::NameOf(getpid()) +
                              ".Quordll_Tamrik_SharedInfo";
    const NamespaceRun run = RunSquatted(squatter, victim, {squat}, [&] {
        int failed = 0;
        for (const int code : {0x4FFF, 0xFFFF}) {
            const std::string text = ProbeErrorText(code);
            const std::string object = "/dev/shm" + IpcName(SharedObjectName("Quordll_Tamrik_SharedInfo"));
            if (text.find(object + " (owned by user " + squatter.Name()) == std::string::npos ||
                text.find("/nonexistent") == std::string::npos ||
                text.find("QUOR ERROR") != std::string::npos) {
                std::fprintf(stderr, "0x%x: %s\n", code, text.c_str());
                failed = 1;
            }
        }
        return failed;
    });
    if (!run.made) {
        GTEST_SKIP() << "no /tmp of the test's own can be made here: " << run.why;
    }
    EXPECT_EQ(run.exitCode, 0);
}

// Programs of another pid namespace (a container, a sandbox) hold the library's objects, or
// /proc does not show the program's own namespace: the library refuses, and the failure says
// why.
TEST(ProbeErrorText, LibraryFailureInAnotherPidNamespaceSaysWhy) {
    const std::string ns = "pn" + std::to_string(getpid());
    EnvSetting names("KELMORA_QUORDLL_NAMESPACE", ns.c_str());
    NamedSharedMemory held;
    std::error_code ec;
    ASSERT_TRUE(held.Open(SharedObjectName("Quordll_Tamrik_SharedInfo"), 64, {}, ec)) << ec.message();
    const std::string path = IpcObjectPath(IpcName(SharedObjectName("Quordll_Tamrik_SharedInfo")));
    for (const bool ownProc : {true, false}) {
        SCOPED_TRACE(ownProc ? "a /proc of its own" : "the parent's /proc");
        const std::string told = ownProc ? "(" + path + ") are in use by programs of another"
                                         : "/proc does not show this program's";
        const NamespaceRun run = RunInPidNamespace(
            [&] {
                const std::string text = ProbeErrorText(0xFFFF);
                if (text.find(told) == std::string::npos) {
                    std::fprintf(stderr, "%s\n", text.c_str());
                    return 1;
                }
                return 0;
            },
            std::chrono::seconds(20), ownProc);
        if (!run.made) {
            GTEST_SKIP() << "no pid namespace can be made here: " << run.why;
        }
        EXPECT_EQ(run.exitCode, 0);
    }
    held.Close();
    TestShmNamespace::RemoveObjectsOf(ns);
}

}  // namespace
