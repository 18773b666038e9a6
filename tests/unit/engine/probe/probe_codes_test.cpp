#include "engine/probe/probe_codes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/ipc/ipc_name.h"
#include "support/env_setting.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"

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
          Case{0x8C00, "The command could not be sent to the Halyard Probe."}}) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(ProbeErrorText(static_cast<int>(c.result)), c.text);
        EXPECT_EQ(ProbeErrorText(MapProbeStatus(c.result)), c.text);
    }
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

// The library cannot start while another user holds one of its objects; where the objects
// are kept in /dev/shm (no folder of the user's own), the failure names that object.
TEST(ProbeErrorText, LibraryFailureNamesAnObjectOfAnotherUser) {
    constexpr uid_t kOtherUser = 4242;
    TempDir run;
    EnvSetting runtime("XDG_RUNTIME_DIR", run.Path().c_str());
    EnvSetting ns("KELMORA_QUORDLL_NAMESPACE", ("pc" + std::to_string(getpid())).c_str());
    const std::filesystem::path own = run / "kelmora-ipc";
    ASSERT_TRUE(std::filesystem::create_directory(own));
    if (chown(own.c_str(), kOtherUser, kOtherUser) != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    const std::string squat = "/dev/shm" + IpcName(SharedObjectName("Quordll_Tamrik_SharedInfo"));
    EXPECT_EQ(ProbeErrorText(0x4FFF).find(squat), std::string::npos);
    const int fd = open(squat.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    const bool given = fchown(fd, kOtherUser, kOtherUser) == 0;
    close(fd);
    ASSERT_TRUE(given);
    for (const int code : {0x4FFF, 0xFFFF}) {
        SCOPED_TRACE(code);
        const std::string text = ProbeErrorText(code);
        EXPECT_NE(text.find(squat + " (owned by uid 4242)"), std::string::npos) << text;
        EXPECT_EQ(text.find("QUOR ERROR"), std::string::npos) << text;
    }
    std::filesystem::remove(squat);
}

}  // namespace
