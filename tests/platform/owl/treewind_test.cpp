#include "platform/owl/treewind.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTreeView>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// Roots come in the order Qt's case-insensitive comparison gives, equal
// texts in the order they came, whether the texts are plain ASCII or not.
TEST(TreeWindowTest, SortingRootsOrdersAsQtComparesIgnoringCase) {
    const std::vector<std::vector<std::string>> lists = {
        {"a_", "aZ", "B[", "b", "[x", "Job 10", "job 9", "job 10", "", "ab", "AB", "a", "~"},
        {"zeta", "\xC3\x89" "mile", "Zulu", "\xC3\xA9" "clair", "alpha", "\xC3\xA9" "CLAIR", "Alpha"},
    };
    for (const auto& texts : lists) {
        SCOPED_TRACE(texts.front());
        TTreeWindow tree;
        for (const std::string& text : texts)
            tree.AddRoot(text, 0, 1, 0);
        tree.SortRoots();
        std::vector<std::string> expected = texts;
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
            return QString::compare(QString::fromStdString(a), QString::fromStdString(b),
                                    Qt::CaseInsensitive) < 0;
        });
        std::vector<std::string> sorted;
        for (int i = 0; i < tree.GetRootCount(); ++i)
            sorted.push_back(tree.GetRoot(i).GetText());
        EXPECT_EQ(sorted, expected);
    }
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

namespace {

using namespace owl;

// A tree on screen, as a user has it: jobs, each with two actions, one of
// which has a child.
class ShownTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Backup", "Mail", "Sync"}) {
            TTreeNode job = Tree.AddRoot(name, 0, 1, 0x10000u);
            job.AddChild(std::string(name) + " first", 2, 3, 0x10040u)
                .AddChild(std::string(name) + " inner", 2, 3, 0x10041u);
            job.AddChild(std::string(name) + " second", 2, 3, 0x10080u);
            Jobs.push_back(job);
        }
        Tree.OnSelChanged = [this](TTreeNode node) { Reported.push_back(node.GetText()); };
        Widget()->resize(260, 400);
        Widget()->show();
    }

    QTreeView* Widget() { return View(Tree); }

    QModelIndex Index(const std::string& text) { return IndexOf(Tree, text); }

    // The middle of a node's row, in the view's coordinates.
    QPoint At(const std::string& text) {
        return Widget()->viewport()->mapTo(Widget(),
                                          Widget()->visualRect(Index(text)).center());
    }

    QPoint InViewport(const std::string& text) {
        return Widget()->visualRect(Index(text)).center();
    }

    // Texts of the rows shown, top to bottom.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        QModelIndex model = Widget()->model()->index(0, 0);
        for (QModelIndex at = model; at.isValid(); at = Widget()->indexBelow(at))
            rows.push_back(at.data().toString().toStdString());
        return rows;
    }

    TTreeWindow Tree;
    std::vector<TTreeNode> Jobs;
    std::vector<std::string> Reported;
};

TEST_F(ShownTreeTest, ExpandingShowsChildrenAndTheStateSurvivesARefresh) {
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Backup", "Mail", "Sync"}));
    Jobs[2].Expand(true);
    Jobs[0].Expand(true);
    Jobs[0].GetChild(0).Expand(true);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Backup", "Backup first", "Backup inner",
                                                "Backup second", "Mail", "Sync", "Sync first",
                                                "Sync second"}));
    Jobs[2].Toggle();
    EXPECT_FALSE(Jobs[2].IsExpanded());
    EXPECT_EQ(Rows().size(), 6u);

    // What the user does with the keys is what the nodes tell.
    Tree.SelectItem(Jobs[1]);
    QTest::keyClick(Widget(), Qt::Key_Right);
    EXPECT_TRUE(Jobs[1].IsExpanded());
    QTest::keyClick(Widget(), Qt::Key_Left);
    EXPECT_FALSE(Jobs[1].IsExpanded());
    Jobs[1].Expand(true);

    // A rebuild as the job list does it: note the closed ones, fill anew in
    // another order, sort, open all but those.
    std::vector<std::string> closed;
    for (int i = 0; i < Tree.GetRootCount(); ++i)
        if (!Tree.GetRoot(i).IsExpanded())
            closed.push_back(Tree.GetRoot(i).GetText());
    EXPECT_EQ(closed, std::vector<std::string>{"Sync"});
    Tree.DeleteAllItems();
    EXPECT_TRUE(Rows().empty());
    for (const char* name : {"Sync", "mail", "Backup", "Archive"}) {
        TTreeNode job = Tree.AddRoot(name, 0, 1, 0);
        job.AddChild(std::string(name) + " action", 2, 3, 0);
    }
    Tree.SortRoots();
    for (int i = 0; i < Tree.GetRootCount(); ++i) {
        TTreeNode root = Tree.GetRoot(i);
        root.Expand(std::find(closed.begin(), closed.end(), root.GetText()) == closed.end());
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Archive", "Archive action", "Backup",
                                                "Backup action", "mail", "mail action",
                                                "Sync"}));
    EXPECT_FALSE(Tree.GetRoot(3).IsExpanded());
}

// Many roots opened one after another after a fill, as the job list does
// at start-up, all show; the view lays them out as a whole.
TEST_F(ShownTreeTest, ManyRootsOpenedAfterAFillAllShow) {
    Tree.DeleteAllItems();
    constexpr int Jobs = 3000;
    for (int i = Jobs; i > 0; --i)
        Tree.AddRoot("Job " + std::to_string(i), 0, 1, 0).AddChild("action", 2, 3, 0);
    Tree.SortRoots();
    for (int i = 0; i < Tree.GetRootCount(); ++i)
        Tree.GetRoot(i).Expand(true);
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), std::size_t(2 * Jobs));
    EXPECT_EQ(rows[0], "Job 1");
    EXPECT_EQ(rows[1], "action");
    EXPECT_EQ(rows[2], "Job 10");
    const std::string middle = Tree.GetRoot(Jobs / 2).GetText();
    Tree.SetFirstVisible(Tree.GetRoot(Jobs / 2));
    EXPECT_EQ(Tree.HitTest(At(middle).x(), At(middle).y()).GetText(), middle);
    EXPECT_EQ(Widget()->indexAt(QPoint(5, 2)), Index(middle))
        << "the node scrolled to is the first one shown";
    EXPECT_FALSE(Tree.GetSelection().IsValid()) << "scrolling selects nothing";
}

TEST_F(ShownTreeTest, SelectionIsReportedOnceAndFollowsDeletion) {
    Jobs[0].Expand(true);
    TTreeNode first = Jobs[0].GetChild(0), second = Jobs[0].GetChild(1);
    Tree.SelectItem(first);
    Tree.SelectItem(first);  // again: reported again, as the control does
    EXPECT_EQ(Reported, (std::vector<std::string>{"Backup first", "Backup first"}));
    EXPECT_EQ(Tree.GetSelection(), first);

    Reported.clear();
    QTest::keyClick(Widget(), Qt::Key_Down);
    EXPECT_EQ(Reported, std::vector<std::string>{"Backup second"})
        << "the first one's child is closed";

    // Deleting the selected node moves the selection to a live neighbour.
    Reported.clear();
    second.Delete();
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_EQ(Reported[0], "Backup first");
    EXPECT_EQ(Tree.GetSelection(), first);

    Reported.clear();
    Tree.SelectItem({});
    EXPECT_FALSE(Tree.GetSelection().IsValid());
    EXPECT_TRUE(Reported.empty());
    Tree.DeleteAllItems();
    EXPECT_TRUE(Reported.empty());
}

TEST_F(ShownTreeTest, MouseSelectsOpensAndFindsNodes) {
    // HitTest takes the widget's points: a node's row, and beside every node.
    EXPECT_EQ(Tree.HitTest(At("Mail").x(), At("Mail").y()), Jobs[1]);
    EXPECT_FALSE(Tree.HitTest(5, Widget()->height() - 5).IsValid());

    // The right button selects what is under it, then reports its release
    // at the screen point; beside the nodes it leaves the selection alone.
    std::vector<QPoint> released;
    Tree.OnRButtonUp = [&](int x, int y) { released.emplace_back(x, y); };
    QTest::mouseClick(Widget()->viewport(), Qt::RightButton, {}, InViewport("Sync"));
    EXPECT_EQ(Reported, std::vector<std::string>{"Sync"});
    EXPECT_EQ(Tree.GetSelection(), Jobs[2]);
    const QPoint beside(5, Widget()->viewport()->height() - 5);
    QTest::mouseClick(Widget()->viewport(), Qt::RightButton, {}, beside);
    EXPECT_EQ(Tree.GetSelection(), Jobs[2]);
    EXPECT_EQ(released, (std::vector<QPoint>{Widget()->viewport()->mapToGlobal(InViewport("Sync")),
                                            Widget()->viewport()->mapToGlobal(beside)}));

    // A double-click opens a node, another closes it.
    auto doubleClick = [&](const std::string& text) {
        QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, {}, InViewport(text));
        QTest::mouseDClick(Widget()->viewport(), Qt::LeftButton, {}, InViewport(text));
    };
    doubleClick("Mail");
    EXPECT_TRUE(Jobs[1].IsExpanded());
    EXPECT_EQ(Tree.GetSelection(), Jobs[1]);
    doubleClick("Mail");
    EXPECT_FALSE(Jobs[1].IsExpanded());
}

TEST_F(ShownTreeTest, LabelEditIsAskedForAndEndsTypedOrCancelled) {
    std::vector<std::string> asked, ended;
    bool refuse = false;
    Tree.OnBeginLabelEdit = [&](TTreeNode node) {
        asked.push_back(node.GetText());
        return refuse;
    };
    Tree.OnEndLabelEdit = [&](TTreeNode node, const std::string* text) {
        ended.push_back(node.GetText() + (text ? "|" + *text : "|cancelled"));
    };
    auto editor = [&] {
        return qobject_cast<QLineEdit*>(Widget()->indexWidget(Widget()->currentIndex()));
    };

    refuse = true;
    EXPECT_FALSE(Tree.EditLabel(Jobs[0]));
    Tree.SelectItem(Jobs[1]);
    QTest::keyClick(Widget(), Qt::Key_F2);
    EXPECT_EQ(asked, (std::vector<std::string>{"Backup", "Mail"}));
    EXPECT_FALSE(editor() && editor()->isVisible()) << "a refused edit shows no editor";

    refuse = false;
    // Typed in the editor and confirmed with Return, from the keyboard.
    QTest::keyClick(Widget(), Qt::Key_F2);
    ASSERT_NE(editor(), nullptr);
    editor()->selectAll();
    QTest::keyClicks(editor(), "Post");
    QTest::keyClick(editor(), Qt::Key_Return);
    QApplication::processEvents();  // the editor hands its text over queued
    EXPECT_EQ(Jobs[1].GetText(), "Post");
    EXPECT_EQ(editor(), nullptr);
    // Cancelled with Escape: the text stays.
    ASSERT_TRUE(Tree.EditLabel(Jobs[2]));
    QTest::keyClicks(editor(), "lost");
    QTest::keyClick(editor(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(Jobs[2].GetText(), "Sync");
    EXPECT_EQ(editor(), nullptr);
    // Emptied: the empty text is what was typed.
    ASSERT_TRUE(Tree.EditLabel(Jobs[0]));
    const std::string empty;
    Tree.EndEditLabel(&empty);
    EXPECT_EQ(ended, (std::vector<std::string>{"Post|Post", "Sync|cancelled", "|"}));
    EXPECT_EQ(Jobs[0].GetText(), "");

    // The node goes while its label is edited: the edit ends with it, and
    // nothing is reported for a node that is no more.
    ended.clear();
    ASSERT_TRUE(Tree.EditLabel(Jobs[2]));
    Jobs[2].Delete();
    const std::string late = "late";
    Tree.EndEditLabel(&late);
    QApplication::processEvents();
    Tree.EndEditLabel(&late);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(Tree.GetRootCount(), 2);
}

// A handle of one tree selects, scrolls to and edits nothing in another.
TEST(TreeWindowTest, HandlesOfAnotherTreeReachNothingHere) {
    TTreeWindow tree, other;
    TTreeNode mine = tree.AddRoot("mine", 0, 1, 1);
    other.AddRoot("first", 0, 1, 2);
    TTreeNode foreign = other.AddRoot("second", 0, 1, 3).AddChild("deep", 0, 1, 4);
    int reported = 0;
    tree.OnSelChanged = [&](TTreeNode) { ++reported; };
    tree.OnBeginLabelEdit = [&](TTreeNode) {
        ++reported;
        return false;
    };
    tree.SelectItem(foreign);
    tree.SetFirstVisible(foreign);
    EXPECT_FALSE(tree.EditLabel(foreign));
    EXPECT_FALSE(tree.GetSelection().IsValid());
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(mine.GetText(), "mine");
    EXPECT_EQ(foreign.GetText(), "deep");
}

// Without its widget (gone with a parent window) the tree answers every call
// with nothing rather than reaching the widget.
TEST(TreeWindowTest, WithoutItsWidgetTheTreeFindsNothing) {
    auto* parent = new QWidget;
    TTreeWindow tree(parent);
    TTreeNode root = tree.AddRoot("root", 0, 1, 1);
    tree.SelectItem(root);
    delete parent;
    EXPECT_FALSE(tree.GetRoot(0).IsValid());
    EXPECT_FALSE(tree.GetSelection().IsValid());
    EXPECT_FALSE(tree.AddRoot("late", 0, 1, 2).IsValid());
    EXPECT_FALSE(tree.HitTest(1, 1).IsValid());
    EXPECT_FALSE(tree.EditLabel(root));
    root.Expand(true);
    EXPECT_FALSE(root.IsExpanded());
    tree.SortRoots();
    tree.DeleteAllItems();
    EXPECT_EQ(tree.GetWidget(), nullptr);
}

}  // namespace
