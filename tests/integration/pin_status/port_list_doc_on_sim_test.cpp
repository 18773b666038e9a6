/*
 * Runs CPortListDoc against a simulated board and checks captured levels, change marks and error
 * texts. Values travel from the ports through the document and the engine to the board's pins; the
 * captured levels come back into the same ports, where the tests compare them with what the board
 * itself reports. The typed suite runs each test body once per engine road, while a separate
 * fixture repeats the round trip on two vendor parts. A list has to be shown before a run, because
 * a mark is looked up by the port's row in that list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <type_traits>

#include "base/string_table.h"
#include "integration/jtag_engine/stack_fixture.h"
#include "pin_status/pin_status_ids.h"
#include "support/paths.h"
#include "unit/engine/jtag/engine_fixture.h"
#include "unit/pin_status/doc_fakes.h"

namespace {

// The pin status list document over the connected demo board (U1 CPLD, U2 buffer whose
// outputs Y(0..7) share control cell 0, U3 SRAM), with the board's signal sources stopped.
template <class Road>
class PortListDocOnDemoBoard : public Road {
protected:
    void SetUp() override {
        this->board = DemoBoard(this->library);
        // Every query of the time source returns this one captured instant, so two samples taken
        // in a row differ only through what the test changes between them.
        const auto frozen = std::chrono::steady_clock::now();
        this->board->SetTimeSource([frozen] { return frozen; });
        // A fatal assertion inside a helper only leaves that helper; the macro also ends SetUp, so
        // that the host below is not built on an engine that failed to start.
        ASSERT_NO_FATAL_FAILURE(this->Start(this->board));
        ASSERT_NO_FATAL_FAILURE(this->ConnectDemoProject());
        host = std::make_unique<TestDocHost>(this->project.Devices(), *this->engine);
        doc = std::make_unique<CPortListDoc>(*host);
        doc->OnNewDocument();
        doc->AddView(&view);
    }
    // Members are destroyed in reverse order, which would end view before doc, although doc was
    // given its address. Resetting here ends the document while its view and host still exist.
    void TearDown() override { doc.reset(); }

    std::shared_ptr<CPort> Port(std::size_t device, const std::string& name) {
        return this->project.Port(device, name);
    }
    // The list of the given ports, shown.
    void Show(const PortPtrList& ports) {
        list = std::make_shared<CPortList>("list 1");
        list->AddPorts(ports);
        doc->SetPortList(list);
    }
    bool Marked(const std::shared_ptr<CPort>& port) const {
        // Works only for a port of the list given to Show; before Show, list is null.
        return doc->IsValueChanged(list->IndexOfPort(port.get()));
    }
    int Level(const std::string& pin) const { return this->board->PinLevel(pin); }

    std::unique_ptr<TestDocHost> host;
    std::unique_ptr<CPortListDoc> doc;
    RecordingView view;
    std::shared_ptr<CPortList> list;
};

using Roads = ::testing::Types<EngineOnStack, EngineOnSim>;
struct RoadNames {
    template <class Road>
    static std::string GetName(int) {
        // gtest puts this in place of the type's index, so a failure names the road it happened
        // on.
        return std::is_same_v<Road, EngineOnStack> ? "WholeRoad" : "InProcess";
    }
};
TYPED_TEST_SUITE(PortListDocOnDemoBoard, Roads, RoadNames);

TYPED_TEST(PortListDocOnDemoBoard, SampleFillsEveryRowFromTheBoardAndMarksWhatChanged) {
    this->Show(this->project.AllPorts());
    const std::string refs[] = {"U1", "U2", "U3"};
    // The first sample must now change every row that reads low or high; without this, an input
    // that already held the board's level would stay unmarked and fail the check below.
    for (const auto& port : this->list->GetPorts()) port->SetInputValue(kPinHighZ);
    this->doc->ExecuteSample();
    ASSERT_TRUE(this->messages.Texts().empty()) << this->Messages();
    for (const auto& port : this->list->GetPorts()) {
        if (port->GetType() == kPortOut || port->GetType() == kPortOut3)
            continue;
        // The device index counts from 0 while the references start at U1, so OE_N of device 1
        // becomes "U2.OE_N".
        const std::string pin = refs[port->GetDeviceIndex()] + "." + port->GetPortName();
        SCOPED_TRACE(pin);
        EXPECT_EQ(port->GetInputValue(), this->Level(pin));
        EXPECT_TRUE(this->Marked(port)) << "every input left high impedance";
    }
    EXPECT_EQ(this->Port(1, "OE_N")->GetInputValue(), kPinLow) << "pulled down";
    EXPECT_EQ(this->Port(2, "CE_N")->GetInputValue(), kPinHigh) << "pulled up";

    // Nothing moved: no mark. Then one net changes under an input and a bidirectional pin.
    this->doc->ExecuteSample();
    for (int row = 0; row < this->doc->GetSignalCount(); ++row)
        EXPECT_FALSE(this->doc->IsValueChanged(row)) << row;
    // Subtracting from 1 flips the level, which presumes that the pin reads 0 or 1 and not high
    // impedance.
    this->board->SetNetStuck("D0", 1 - this->Level("U2.A(0)"));
    this->doc->ExecuteSample();
    std::vector<std::string> marked;
    for (const auto& port : this->list->GetPorts())
        if (this->Marked(port))
            marked.push_back(refs[port->GetDeviceIndex()] + "." + port->GetPortName());
    // Comparing the whole vector also requires that no other row is marked; the names come in the
    // order of the list.
    EXPECT_EQ(marked, (std::vector<std::string>{"U1.IO(0)", "U2.A(0)"}));
    EXPECT_EQ(this->view.hints.back(), kPortListHintValues);
}

TYPED_TEST(PortListDocOnDemoBoard, ExtestDrivesTheOutputRowsAndAnotherDeviceReadsThemBack) {
    PortPtrList ports{this->Port(0, "IO(0)"), this->Port(1, "A(0)"), this->Port(2, "ADDR(0)"),
                      this->Port(0, "IO(8)")};
    for (int i = 0; i < 8; ++i) ports.push_back(this->Port(1, "Y(" + std::to_string(i) + ")"));
    this->Show(ports);
    this->doc->ExecuteSample();

    // The nets rest high (pull-ups, and the buffer passing them on in its normal mode).
    for (const PINVALUE level : {kPinLow, kPinHigh}) {
        SCOPED_TRACE(level);
        // Low has to come first: the sample above read the nets high, so low is a change, and the
        // high pass is one again. The other way round, the first pass would change no input.
        const PINVALUE other = level == kPinHigh ? kPinLow : kPinHigh;
        // The view writes the user's entries just before the run, as the window does.
        this->view.onApply = [&] {
            TestFixture::Drive(this->Port(0, "IO(0)"), level);
            for (int i = 0; i < 8; ++i)
                TestFixture::Drive(this->Port(1, "Y(" + std::to_string(i) + ")"),
                                   i == 0 || i == 4 ? level : other);
        };
        this->doc->ExecuteExtest();
        ASSERT_TRUE(this->messages.Texts().empty()) << this->Messages();
        EXPECT_EQ(this->Level("U1.IO(0)"), level) << "the board shows the driven pin";
        EXPECT_EQ(this->Port(1, "A(0)")->GetInputValue(), level) << "through net D0";
        EXPECT_EQ(this->Port(2, "ADDR(0)")->GetInputValue(), level) << "through ADDR0";
        EXPECT_EQ(this->Port(0, "IO(8)")->GetInputValue(), level) << "through DQ0";
        EXPECT_EQ(this->Port(1, "Y(1)")->GetOutputValue(), other);
        // The entries were in the ports before the run: an output row is marked only when
        // the run changed it; the inputs read the other level now.
        std::vector<std::string> marked;
        for (const auto& port : ports)
            if (this->Marked(port))
                marked.push_back(port->GetPortName());
        // IO(0) is marked although it drives, because it is bidirectional and its input side
        // changed as well. The Y rows kept their entered values and are absent.
        EXPECT_EQ(marked, (std::vector<std::string>{"IO(0)", "A(0)", "ADDR(0)", "IO(8)"}));
    }
}

TYPED_TEST(PortListDocOnDemoBoard, SharedControlCellPartnersFollowAndMustBeSetAlike) {
    PortPtrList outputs;
    for (int i = 0; i < 8; ++i) outputs.push_back(this->Port(1, "Y(" + std::to_string(i) + ")"));
    this->Show(outputs);
    // All eight must be driven together, since one control cell switches their drivers.
    for (const auto& port : outputs) TestFixture::Drive(port, kPinHigh);
    this->doc->ExecuteExtest();
    ASSERT_TRUE(this->messages.Texts().empty()) << this->Messages();
    for (const auto& port : outputs) EXPECT_EQ(port->GetOutputValue(), kPinHigh);
    EXPECT_EQ(this->Level("U2.Y(5)"), kPinHigh);

    // All partners unchecked: the shared driver is off, and every row shows it as a change.
    for (const auto& port : outputs) port->SetChecked(false);
    this->doc->ExecuteExtest();
    ASSERT_TRUE(this->messages.Texts().empty()) << this->Messages();
    for (const auto& port : outputs) {
        // Here the run itself replaced the high of the previous run with high impedance, so these
        // output rows are marked, unlike rows whose new value was entered before the run.
        EXPECT_EQ(port->GetOutputValue(), kPinHighZ);
        EXPECT_TRUE(this->Marked(port)) << port->GetPortName();
    }

    // One partner checked alone: the engine names the partners, the document its own text,
    // and the marks of the last run stay.
    TestFixture::Drive(outputs[0], kPinLow);
    this->doc->ExecuteExtest();
    const auto texts = this->messages.Texts();
    // The two runs before left no texts, so both belong to this run. The check is fatal because
    // the next lines index both entries.
    ASSERT_EQ(texts.size(), 2u) << this->Messages();
    EXPECT_NE(texts[0].find("Y(3)"), std::string::npos) << texts[0];
    EXPECT_EQ(texts[1], LoadString(kIdsExtestFailed));
    for (const auto& port : outputs) EXPECT_TRUE(this->Marked(port)) << port->GetPortName();
}

// Two vendor parts joined by one net between bidirectional ports, behind the whole road.
class PortListDocOnVendorBoard : public EngineOnStack {
protected:
    void SetUp() override {
        const auto dir = VendorBsdlDir();
        if (!dir)
            GTEST_SKIP() << kNoVendorBsdl;
        const char* files[] = {"STM32L431_433_443_LQFP64.bsdl", "XC95108.bsdl"};
        std::vector<ChainPart> parts;
        for (int i = 0; i < 2; ++i) {
            // The new entry is found by position: with n entries before Register, it is read at
            // index n.
            const std::size_t before = library.Entries().size();
            ASSERT_TRUE(library.Register(*dir / files[i])) << files[i];
            const CBSDLFileInfo& entry = library.Entries()[before];
            parts.push_back({"U" + std::to_string(i + 1), *dir / files[i], entry.m_package});
            prompts.packages.push_back(entry.m_package);
            bsdl.push_back(entry);
        }
        first = FirstBidir(0);
        last = FirstBidir(1);
        // FirstBidir returns an empty name when the description does not load or no port fits; the
        // net would then be given a pin name like "U1.".
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(last.empty());
        auto built = BuildBoard(parts);
        built->AddNet("LINK", {"U1." + first, "U2." + last}, NetPull::Up);
        Start(built);
        CIDeviceTable records;
        ASSERT_TRUE(Detect(records)) << Messages();
        ASSERT_TRUE(project.Build(*engine, records));
        ASSERT_TRUE(Connect()) << Messages();
        // Drops the texts of detection and connection, so that the test's checks for an empty list
        // concern its own runs only.
        messages.Clear();
    }
    std::string FirstBidir(std::size_t part) {
        CBSDL description;
        if (!library.Manager().LoadCBSDL(bsdl[part], description) || !description.portCellmaps)
            return {};
        // The port needs a control cell, so that its driver can be switched, and separate cells
        // for input and output; a port using one cell for both is passed over.
        for (const CPortCellmap& m : *description.portCellmaps)
            if ((m.portType == kPortBidir || m.portType == kPortBidir3) &&
                m.controlCell != kNoCell && m.inputCell != m.outputCell)
                return m.portName;
        return {};
    }

    // Indexed like the parts: entry 0 describes U1 and entry 1 describes U2. FirstBidir reads it,
    // so it must be filled first.
    std::vector<CBSDLFileInfo> bsdl;
    std::string first, last;
};

TEST_F(PortListDocOnVendorBoard, SampleAndExtestThroughANet) {
    TestDocHost host(project.Devices(), *engine);
    CPortListDoc doc(host);
    RecordingView view;
    doc.AddView(&view);
    auto list = std::make_shared<CPortList>("vendor");
    list->AddPorts(project.AllPorts());
    doc.SetPortList(list);
    const auto driver = project.Port(0, first);
    const auto reader = project.Port(1, last);
    doc.ExecuteSample();
    ASSERT_TRUE(messages.Texts().empty()) << Messages();
    EXPECT_EQ(reader->GetInputValue(), kPinHigh) << "the net's pull-up";

    for (const PINVALUE level : {kPinLow, kPinHigh}) {
        SCOPED_TRACE(level);
        // Only the driver gets the level. The loop below hands each partner its own output value
        // back, so that the whole group is driven without changing the partners' levels; one
        // partner driven alone is refused, as the shared control cell test shows.
        Drive(driver, level);
        // The ports sharing the driver's control cell are driven alike.
        for (const auto& port : list->GetPorts())
            if (port != driver && port->IsOwnedBy(driver->LockDevice().get()) &&
                port->HasControlCell() && port->GetControlCell() == driver->GetControlCell())
                Drive(port, port->GetOutputValue());
        doc.ExecuteExtest();
        ASSERT_TRUE(messages.Texts().empty()) << Messages();
        EXPECT_EQ(reader->GetInputValue(), level);
        EXPECT_EQ(board->PinLevel("U2." + last), level);
    }
    // These marks belong to the high pass, after both ports had read low in the pass before.
    EXPECT_TRUE(doc.IsValueChanged(list->IndexOfPort(reader.get())));
    EXPECT_TRUE(doc.IsValueChanged(list->IndexOfPort(driver.get())));
}

}  // namespace
