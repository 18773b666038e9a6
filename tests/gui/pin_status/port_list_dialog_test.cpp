/*
 * Tests the dialog that picks ports and groups from a tree of check boxes. Open() builds the
 * dialog over the demo board's ports and one group, Toggle() turns items over through the tree
 * model, and Selected() presses the dialog's button and returns the chosen port names. The checks
 * follow a tick through the tree: down to children, up to parents and across to ports with the
 * same control cell.
 */
#include <QIcon>
#include <QImage>
#include <QPushButton>
#include <QTreeView>

#include "base/string_table.h"
#include "pin_status/gui/port_list_dialog.h"
#include "pin_status/pin_status_ids.h"
#include "window_fixture.h"

namespace {

using Node = CPortPickTree::Node;

// The port picker over the demo board's ports, with one project group.
class PortPickerTest : public PinStatusWindowTest {
protected:
    // The ports and groups have to be set before BuildTree(), which makes the tree from them. The
    // tree pointer comes from the dialog, so it is fetched again whenever a new dialog replaces
    // the old one.
    void Open(const std::string& title) {
        dialog = std::make_unique<CPortListDialog>(title, true);
        dialog->SetPortSource(host->GetAllPortsList());
        auto group = std::make_shared<CGroup>("BUS", kGroupHex);
        const auto all = host->GetAllPortsList();
        group->SetPins({CPin("U2.Y(1)", all->IndexOfPort(Port(1, "Y(1)").get()))});
        // A single pin is passed beside the group to show that the tree leaves it out.
        dialog->SetGroups({std::make_shared<CPin>("U2.Y(0)", 0), group});
        dialog->BuildTree();
        tree = dialog->TreeModel();
    }
    const Node& Device(int index) const { return *tree->PortsRoot().children.at(index); }
    const Node& PortNode(int device, const std::string& name) const {
        for (const auto& node : Device(device).children)
            if (node->port->GetPortName() == name)
                return *node;
        // An unknown name ends the test with an exception, as there is no node to return a
        // reference to.
        throw std::runtime_error(name);
    }
    // A click on the item's check box: the tree turns it over.
    void Toggle(const Node& node) {
        tree->setData(tree->IndexOf(node), node.checked ? Qt::Unchecked : Qt::Checked,
                      Qt::CheckStateRole);
    }
    std::vector<std::string> Selected() {
        // The click has to come first: the selected ports and groups are read after the dialog has
        // handled its button.
        dialog->findChild<QPushButton*>("1")->click();
        std::vector<std::string> names;
        for (const auto& port : dialog->GetSelectedPorts()->GetPorts())
            names.push_back(port->GetPortName());
        return names;
    }

    std::unique_ptr<CPortListDialog> dialog;
    CPortPickTree* tree = nullptr;
};

TEST_F(PortPickerTest, TreeShowsGroupsThenTheBoardByDevice) {
    Open("");
    EXPECT_EQ(dialog->windowTitle(), "Add Port");
    EXPECT_FALSE(dialog->IsDeleteMode());
    EXPECT_EQ(tree->GroupsRoot().text, ::Text(2125));
    ASSERT_EQ(tree->GroupsRoot().children.size(), 1u) << "only groups are offered";
    EXPECT_EQ(tree->PortsRoot().text, ::Text(2126));
    ASSERT_EQ(tree->PortsRoot().children.size(), 3u);
    EXPECT_EQ(Device(0).text, "Dev0:(KLM_CPLD24)");
    EXPECT_EQ(Device(1).children.front()->text.toStdString(), Port(1, "OE_N")->GetDescription());
    EXPECT_TRUE(dialog->Tree().isExpanded(tree->IndexOf(tree->PortsRoot())));
}

TEST_F(PortPickerTest, TreeItemsShowTheImageOfTheirKind) {
    Open("");
    const auto image = [this](const CPortPickTree::Node& node) {
        const QVariant decoration = tree->data(tree->IndexOf(node), Qt::DecorationRole);
        return decoration.value<QIcon>().pixmap(16).toImage();
    };
    const QImage root = image(tree->GroupsRoot()), group = image(*tree->GroupsRoot().children[0]),
                 device = image(Device(0)), port = image(*Device(0).children[0]);
    // Two null images compare equal, so the comparison of the two roots below means something only
    // once each image is known to exist.
    for (const QImage* shown : {&root, &group, &device, &port}) EXPECT_FALSE(shown->isNull());
    EXPECT_EQ(image(tree->PortsRoot()), root) << "both roots alike";
    EXPECT_NE(group, root);
    EXPECT_NE(device, root);
    EXPECT_NE(port, device);
    EXPECT_NE(port, group);
}

TEST_F(PortPickerTest, ChecksGoDownUpAndToControlCellPartners) {
    Open("");
    Toggle(Device(2));
    for (const auto& port : Device(2).children) EXPECT_TRUE(port->checked);
    EXPECT_TRUE(tree->PortsRoot().checked);

    // Clearing the device's ports one by one: the last one clears the device and the board.
    for (const auto& port : Device(2).children)
        if (port->checked)
            Toggle(*port);
    // The loop skips ports that are already clear, because a port can be cleared together with a
    // partner and another toggle would tick it again.
    EXPECT_FALSE(Device(2).checked);
    EXPECT_FALSE(tree->PortsRoot().checked);

    // Y(0) to Y(7) share a control cell, so ticking Y(3) ticks all eight, and clearing Y(0) later
    // clears Y(5) as well.
    Toggle(PortNode(1, "Y(3)"));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(PortNode(1, "Y(" + std::to_string(i) + ")").checked) << i;
    EXPECT_FALSE(PortNode(1, "OE_N").checked) << "no control cell: never linked";
    EXPECT_TRUE(Device(1).checked);
    Toggle(PortNode(1, "Y(0)"));
    EXPECT_FALSE(PortNode(1, "Y(5)").checked);
    EXPECT_FALSE(tree->PortsRoot().checked);
}

TEST_F(PortPickerTest, CheckedGroupBringsItsMembersOnlyWhenAdding) {
    struct Case {
        const char* name;
        std::string title;
        std::vector<std::string> ports;
    };
    // The group holds only Y(1). When adding, the ticked OE_N comes first, then Y(1), then its
    // seven control cell partners, 1 + 1 + 7 = 9 ports. When deleting, the group adds no ports and
    // only OE_N is left.
    const Case cases[] = {
        {"add", "", {"OE_N", "Y(1)", "Y(0)", "Y(2)", "Y(3)", "Y(4)", "Y(5)", "Y(6)", "Y(7)"}},
        {"delete", LoadString(kIdsDeletePorts), {"OE_N"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.title);
        EXPECT_EQ(dialog->IsDeleteMode(), !c.title.empty());
        Toggle(*tree->GroupsRoot().children[0]);
        EXPECT_TRUE(tree->GroupsRoot().checked);
        Toggle(PortNode(1, "OE_N"));
        EXPECT_EQ(Selected(), c.ports);
        // The group itself is reported in both modes, even where its members are not.
        ASSERT_EQ(dialog->GetSelectedGroups().size(), 1u);
        EXPECT_EQ(dialog->GetSelectedGroups()[0]->GetName(), "BUS");
    }
}

}  // namespace
