#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTreeView>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/owl/treewind.h"

namespace {

using namespace owl;

constexpr int Cell = 4;

// A strip of four cells, each one colour, so an icon tells which cell it shows.
const std::vector<std::uint32_t> CellColours = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};

TPicture Strip() {
    TPicture strip{Cell * int(CellColours.size()), Cell, {}};
    for (int y = 0; y < Cell; ++y)
        for (std::uint32_t colour : CellColours)
            for (int x = 0; x < Cell; ++x)
                strip.Pixels.push_back(0xFF000000u | colour);
    return strip;
}

QTreeView* View(TTreeWindow& tree) {
    return static_cast<QTreeView*>(tree.GetWidget());
}

// The view's index of the node shown with this text.
QModelIndex IndexOf(TTreeWindow& tree, const std::string& text) {
    QAbstractItemModel* model = View(tree)->model();
    auto found = model->match(model->index(0, 0), Qt::DisplayRole, QString::fromStdString(text), 1,
                              Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
    return found.isEmpty() ? QModelIndex() : found.first();
}

// The colour an icon shows in a mode, as 0xRRGGBB.
std::uint32_t Shown(const QIcon& icon, QIcon::Mode mode) {
    QImage image = icon.pixmap(QSize(Cell, Cell), mode).toImage();
    if (image.isNull())
        return 0xFFFFFFFFu;
    return image.pixel(1, 1) & 0xFFFFFFu;
}

QIcon IconOf(TTreeWindow& tree, const std::string& text) {
    return IndexOf(tree, text).data(Qt::DecorationRole).value<QIcon>();
}

TEST(TreeWindowTest, NodesShowTheirImagesTextAndDataAndFollowChanges) {
    TImageList images(Strip(), Cell, 0xFFFFFFu);
    TTreeWindow tree;
    tree.SetImageList(&images);
    TTreeNode job = tree.AddRoot("Job", 0, 1, 0x10000u);
    TTreeNode action = job.AddChild("Action", 2, 3, 0x10040u);
    TTreeNode other = tree.AddRoot("Other", 0, 1, 0x20000u);

    struct Case {
        const char* text;
        std::uint32_t normal, selected;
    };
    for (const Case& c : {Case{"Job", 0xFF0000u, 0x00FF00u}, Case{"Action", 0x0000FFu, 0xFFFF00u},
                          Case{"Other", 0xFF0000u, 0x00FF00u}}) {
        SCOPED_TRACE(c.text);
        QIcon icon = IconOf(tree, c.text);
        EXPECT_EQ(Shown(icon, QIcon::Normal), c.normal);
        EXPECT_EQ(Shown(icon, QIcon::Selected), c.selected);
    }
    EXPECT_EQ(IconOf(tree, "Job").cacheKey(), IconOf(tree, "Other").cacheKey())
        << "nodes with the same images share one icon";

    EXPECT_EQ(job.GetItemData(), 0x10000u);
    EXPECT_EQ(action.GetItemData(), 0x10040u);
    EXPECT_EQ(action.GetExtraData(), 0u);
    action.SetExtraData(77);
    action.SetItemData(0x10080u);
    EXPECT_EQ(action.GetExtraData(), 77u);
    EXPECT_EQ(action.GetItemData(), 0x10080u);

    action.SetImageIndex(1);
    action.SetSelectedImageIndex(0);
    EXPECT_EQ(action.GetImageIndex(), 1);
    EXPECT_EQ(action.GetSelectedImageIndex(), 0);
    EXPECT_EQ(Shown(IconOf(tree, "Action"), QIcon::Normal), 0x00FF00u);
    EXPECT_EQ(Shown(IconOf(tree, "Action"), QIcon::Selected), 0xFF0000u);

    action.SetText("Renamed");
    EXPECT_EQ(action.GetText(), "Renamed");
    QAbstractItemModel* model = View(tree)->model();
    EXPECT_EQ(model->index(0, 0, model->index(0, 0)).data().toString(), QString("Renamed"));

    // A label edit confirmed by the user reaches the node's text.
    std::string edited;
    tree.OnEndLabelEdit = [&](TTreeNode node, const std::string* text) {
        edited = text ? node.GetText() + "|" + *text : "cancelled";
    };
    ASSERT_TRUE(tree.EditLabel(other));
    const std::string typed = "Typed";
    tree.EndEditLabel(&typed);
    EXPECT_EQ(other.GetText(), "Typed");
    EXPECT_EQ(edited, "Typed|Typed");

    // Without an image list a node shows no icon; a list set later shows.
    TTreeWindow bare;
    bare.AddRoot("Bare", 0, 1, 0);
    EXPECT_TRUE(IconOf(bare, "Bare").isNull());
    bare.SetImageList(&images);
    EXPECT_EQ(Shown(IconOf(bare, "Bare"), QIcon::Normal), 0xFF0000u);
}

TEST(TreeWindowTest, SortingRootsKeepsChildrenOpenStateAndSelection) {
    TTreeWindow tree;
    const std::vector<std::string> names = {"delta", "Alpha", "charlie", "Bravo", "alpha"};
    std::vector<TTreeNode> roots;
    for (const std::string& name : names) {
        TTreeNode root = tree.AddRoot(name, 0, 1, 0);
        root.AddChild(name + " child", 2, 3, 0).AddChild(name + " grandchild", 2, 3, 0);
        roots.push_back(root);
    }
    roots[0].Expand(true);                // delta
    roots[0].GetChild(0).Expand(true);    // delta child
    roots[3].Expand(true);                // Bravo
    tree.SelectItem(roots[2].GetChild(0));  // charlie child
    int reported = 0;
    tree.OnSelChanged = [&](TTreeNode) { ++reported; };

    tree.SortRoots();

    std::vector<std::string> order;
    for (int i = 0; i < tree.GetRootCount(); ++i)
        order.push_back(tree.GetRoot(i).GetText());
    // Case ignored; equal names keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"Alpha", "alpha", "Bravo", "charlie", "delta"}));
    for (std::size_t i = 0; i < roots.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(roots[i].IsValid()) << "handles still reach their nodes";
        EXPECT_EQ(roots[i].GetChildCount(), 1);
        EXPECT_EQ(roots[i].GetChild(0).GetChild(0).GetText(), names[i] + " grandchild");
    }
    EXPECT_TRUE(roots[0].IsExpanded());
    EXPECT_TRUE(roots[0].GetChild(0).IsExpanded());
    EXPECT_TRUE(roots[3].IsExpanded());
    EXPECT_FALSE(roots[1].IsExpanded());
    EXPECT_FALSE(roots[2].IsExpanded());
    EXPECT_EQ(tree.GetSelection(), roots[2].GetChild(0));
    EXPECT_EQ(reported, 0) << "the sort itself reports no selection change";
}

// A handle names its node only while the node lives: deleting a node (with
// its children), clearing the tree or losing the widget leaves every handle
// of what went finding nothing, and handles of the nodes that stay or come
// later keep working.
TEST(TreeWindowTest, HandlesOfDeletedNodesFindNothing) {
    TTreeWindow tree;
    TTreeNode first = tree.AddRoot("first", 0, 1, 1);
    TTreeNode child = first.AddChild("child", 0, 1, 2);
    TTreeNode grandchild = child.AddChild("grandchild", 0, 1, 3);
    TTreeNode sibling = first.AddChild("sibling", 0, 1, 4);
    TTreeNode second = tree.AddRoot("second", 0, 1, 5);

    child.Delete();
    for (const TTreeNode& gone : {child, grandchild}) {
        EXPECT_FALSE(gone.IsValid());
        EXPECT_EQ(gone.GetItemData(), 0u);
        EXPECT_FALSE(TTreeNode(gone).AddChild("x", 0, 1, 9).IsValid());
    }
    child.Delete();  // again: nothing happens
    EXPECT_EQ(sibling.GetItemData(), 4u);
    EXPECT_EQ(first.GetChildCount(), 1);
    TTreeNode later = first.AddChild("later", 0, 1, 6);
    EXPECT_EQ(later.GetItemData(), 6u);
    EXPECT_EQ(first.GetChild(1), later);

    tree.DeleteAllItems();
    for (const TTreeNode& gone : {first, sibling, second, later}) {
        EXPECT_FALSE(gone.IsValid());
        TTreeNode(gone).SetText("ghost");
    }
    EXPECT_EQ(tree.GetRootCount(), 0);
    TTreeNode fresh = tree.AddRoot("fresh", 0, 1, 7);
    EXPECT_EQ(fresh.GetItemData(), 7u);
    EXPECT_FALSE(first.IsValid()) << "a new node is not reached through an old handle";
    EXPECT_FALSE(fresh == first);

    // The widget goes with its parent before the tree object does.
    auto* parent = new QWidget;
    TTreeWindow owned(parent);
    TTreeNode root = owned.AddRoot("root", 0, 1, 8);
    TTreeNode leaf = root.AddChild("leaf", 0, 1, 9);
    delete parent;
    EXPECT_FALSE(root.IsValid());
    EXPECT_FALSE(leaf.IsValid());
    EXPECT_EQ(owned.GetRootCount(), 0);
}

}  // namespace
