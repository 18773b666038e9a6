#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string_table.h"
#include "support/recording_messages.h"
#include "support/temp_dir.h"
#include "unit/scripting/fifo_watch.h"
#include "unit/scripting/scripting_harness.h"

namespace {

// A FIFO named where a script names a file is refused at once, as a missing file is: the
// program must not wait for a writer.
TEST(ScriptFileReads, AFifoIsRefusedAtOnceAsAMissingFileIs) {
    struct Case {
        const char* call;  // %s: the FIFO's path
        const char* output;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"vn_setpinnamefile('Dev0', '%s')",
         "ValueError: Kelmora: Specified file could not be found.",
         {}},
        {"print(vn_runthefile('%s'))", "\r\nNone\r\n>>> ", {LoadString(2146)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ResetScripting();
        TempDir dir;
        FifoWatch fifo(dir / "pipe.py");
        RecordingMessageService messages;
        std::string call = c.call;
        call.replace(call.find("%s"), 2, fifo.Path().string());
        TypeLine(call);
        EXPECT_FALSE(fifo.ReaderBlocked()) << "the call waited for a writer of the FIFO";
        EXPECT_NE(TheScripting().console.output.find(c.output), std::string::npos)
            << TheScripting().console.output;
        EXPECT_EQ(messages.Texts(), c.messages);
    }
    ResetScripting();
}

}  // namespace
