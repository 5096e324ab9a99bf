#include "platform/owl/treewind.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace owl {

// A node keeps its numbers in plain fields rather than as item data, and
// shows the tree's one shared icon for its pair of images: a tree of many
// thousand nodes stays small.
class TTreeItem : public QTreeWidgetItem {
public:
    TTreeItem(TTreeWindow* tree, const std::string& text, int image, int selectedImage,
              std::uint32_t itemData)
        : Tree(tree),
          Text(QString::fromStdString(text)),
          Data(itemData),
          Image(image),
          SelectedImage(selectedImage) {}

    QVariant data(int column, int role) const override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole))
            return Text;
        if (column == 0 && role == Qt::DecorationRole)
            return Tree->IconFor(Image, SelectedImage);
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            QString text = value.toString();
            if (text == Text)
                return;
            Text = std::move(text);
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

    void ImagesChanged() { emitDataChanged(); }

    TTreeWindow* Tree;
    QString Text;
    std::uint64_t Id = 0;
    std::uint32_t Data;
    std::uint32_t Extra = 0;
    int Image;
    int SelectedImage;
};

namespace {

TTreeItem* Node(QTreeWidgetItem* item) {
    return static_cast<TTreeItem*>(item);
}

}  // namespace

struct TTreeWindow::TIcons {
    // By image pair; emptied when the image list changes.
    std::map<std::pair<int, int>, QIcon> ByImages;
};

struct TImageList::TImpl {
    std::vector<QPixmap> Images;
    std::vector<TPicture> Pictures;
};

TImageList::TImageList(const TPicture& strip, int imageWidth, std::uint32_t keyColour)
    : Impl(std::make_unique<TImpl>()), ImageWidth(imageWidth) {
    if (imageWidth <= 0 || strip.IsEmpty())
        return;
    QImage all = PictureToImage(strip, keyColour);
    for (int x = 0; x + imageWidth <= strip.Width; x += imageWidth) {
        Impl->Images.push_back(QPixmap::fromImage(all.copy(x, 0, imageWidth, strip.Height)));
        TPicture cell{imageWidth, strip.Height, {}};
        for (int y = 0; y < strip.Height; ++y)
            for (int i = 0; i < imageWidth; ++i)
                cell.Pixels.push_back(strip.Pixels[std::size_t(y) * strip.Width + x + i]);
        Impl->Pictures.push_back(std::move(cell));
    }
}

TImageList::~TImageList() = default;

int TImageList::GetImageCount() const {
    return int(Impl->Images.size());
}

TPicture TImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount())
        return {};
    return Impl->Pictures[index];
}

// The Qt view: label editing and the right button go through the owner.
class TTreeView : public QTreeWidget {
public:
    explicit TTreeView(TTreeWindow* owner, QWidget* parent) : QTreeWidget(parent), Owner(owner) {}

    QLineEdit* Editor = nullptr;
    QTreeWidgetItem* Editing = nullptr;

    bool StartEdit(const QModelIndex& index) {
        return edit(index, QAbstractItemView::EditKeyPressed, nullptr);
    }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
        if (trigger == QAbstractItemView::AllEditTriggers || !(editTriggers() & trigger) ||
            !index.isValid())
            return QTreeWidget::edit(index, trigger, event);
        QTreeWidgetItem* item = itemFromIndex(index);
        if (!item)
            return false;
        if (Owner->OnBeginLabelEdit && Owner->OnBeginLabelEdit(Owner->Wrap(item)))
            return false;
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        bool started = QTreeWidget::edit(index, trigger, event);
        if (started) {
            Editing = item;
            Editor = qobject_cast<QLineEdit*>(indexWidget(index));
            if (!Editor)
                Editor = findChild<QLineEdit*>();
        }
        return started;
    }

    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
        QTreeWidgetItem* item = Editing;
        Editing = nullptr;
        Editor = nullptr;
        QTreeWidget::closeEditor(editor, hint);
        if (item && hint == QAbstractItemDelegate::RevertModelCache && Owner->OnEndLabelEdit)
            Owner->OnEndLabelEdit(Owner->Wrap(item), nullptr);
    }

    void commitData(QWidget* editor) override {
        QTreeWidgetItem* item = Editing;
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidget::commitData(editor);
        Editing = nullptr;
        if (item && line && Owner->OnEndLabelEdit) {
            std::string text = line->text().toStdString();
            Owner->OnEndLabelEdit(Owner->Wrap(item), &text);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // The right button selects the node under it, as the left one does.
        if (event->button() == Qt::RightButton) {
            if (QTreeWidgetItem* item = itemAt(event->position().toPoint()))
                setCurrentItem(item);
            return;
        }
        QTreeWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::RightButton) {
            QPoint global = event->globalPosition().toPoint();
            if (Owner->OnRButtonUp)
                Owner->OnRButtonUp(global.x(), global.y());
            return;
        }
        QTreeWidget::mouseReleaseEvent(event);
    }

private:
    TTreeWindow* Owner;
};

TTreeWindow::TTreeWindow(QWidget* parent)
    : View(new TTreeView(this, parent)), Icons(std::make_unique<TIcons>()) {
    // The widget may go with its parent window before this object does;
    // the nodes then find nothing.
    QObject::connect(View, &QObject::destroyed, [this] {
        View = nullptr;
        ForgetAll();
    });
    View->setHeaderHidden(true);
    View->setColumnCount(1);
    View->setRootIsDecorated(true);
    View->setUniformRowHeights(true);
    View->setIconSize(QSize(16, 16));
    View->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    View->setContextMenuPolicy(Qt::NoContextMenu);
    View->setExpandsOnDoubleClick(true);
    QObject::connect(View, &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                         if (Selecting || !current)
                             return;
                         if (OnSelChanged)
                             OnSelChanged(Wrap(current));
                     });
}

TTreeWindow::~TTreeWindow() {
    if (!View)
        return;
    QObject::disconnect(View, &QObject::destroyed, nullptr, nullptr);
    TTreeView* view = View;
    View = nullptr;
    ForgetAll();
    delete view;
}

QWidget* TTreeWindow::GetWidget() const {
    return View;
}

void TTreeWindow::AttachTo(QWidget* parent, int margin) {
    if (!View)
        return;

    if (!parent)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(parent->layout());
    if (!layout) {
        delete parent->layout();
        layout = new QVBoxLayout(parent);
    }
    layout->setContentsMargins(margin, margin, margin, margin);
    View->setParent(parent);
    layout->addWidget(View);
    View->show();
}

void TTreeWindow::SetImageList(const TImageList* images) {
    Images = images;
    Icons->ByImages.clear();
    if (View)
        View->viewport()->update();
}

QVariant TTreeWindow::IconFor(int normal, int selected) const {
    if (!Images)
        return {};
    auto [at, made] = Icons->ByImages.try_emplace({normal, selected});
    if (made) {
        const auto& images = Images->Impl->Images;
        if (normal >= 0 && normal < int(images.size()))
            at->second.addPixmap(images[normal], QIcon::Normal);
        if (selected >= 0 && selected < int(images.size()))
            at->second.addPixmap(images[selected], QIcon::Selected);
    }
    return at->second;
}

TTreeNode TTreeWindow::Wrap(QTreeWidgetItem* item) const {
    if (!item)
        return {};
    return TTreeNode(const_cast<TTreeWindow*>(this), Node(item)->Id);
}

TTreeNode TTreeWindow::Adopt(TTreeItem* item) {
    std::uint64_t id = NextId++;
    item->Id = id;
    Items.push_back(item);
    return TTreeNode(this, id);
}

void TTreeWindow::Forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
    Items[Node(item)->Id - FirstId] = nullptr;
}

void TTreeWindow::ForgetAll() {
    Items.clear();
    FirstId = NextId;
}

TTreeNode TTreeWindow::AddRoot(const std::string& text, int image, int selectedImage,
                               std::uint32_t itemData) {
    if (!View)
        return {};

    auto* item = new TTreeItem(this, text, image, selectedImage, itemData);
    View->addTopLevelItem(item);
    return Adopt(item);
}

int TTreeWindow::GetRootCount() const {
    if (!View)
        return 0;

    return View->topLevelItemCount();
}

TTreeNode TTreeWindow::GetRoot(int index) const {
    return Wrap(View->topLevelItem(index));
}

void TTreeWindow::DeleteAllItems() {
    if (!View)
        return;

    Selecting = true;
    View->clear();
    ForgetAll();
    Selecting = false;
}

static void NoteExpanded(QTreeWidgetItem* item, std::vector<QTreeWidgetItem*>& expanded) {
    if (item->isExpanded())
        expanded.push_back(item);
    for (int i = 0; i < item->childCount(); ++i)
        NoteExpanded(item->child(i), expanded);
}

void TTreeWindow::SortRoots() {
    if (!View)
        return;

    std::vector<QTreeWidgetItem*> expanded;
    QTreeWidgetItem* current = View->currentItem();
    Selecting = true;
    const int count = View->topLevelItemCount();
    for (int i = 0; i < count; ++i)
        NoteExpanded(View->topLevelItem(i), expanded);
    // All at once: one by one from the front costs the whole list each time.
    QList<QTreeWidgetItem*> roots = View->invisibleRootItem()->takeChildren();
    std::stable_sort(roots.begin(), roots.end(), [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        return QString::compare(a->text(0), b->text(0), Qt::CaseInsensitive) < 0;
    });
    View->addTopLevelItems(roots);
    for (QTreeWidgetItem* item : expanded)
        item->setExpanded(true);
    if (current)
        View->setCurrentItem(current);
    Selecting = false;
}

TTreeNode TTreeWindow::GetSelection() const {
    return Wrap(View->currentItem());
}

void TTreeWindow::SelectItem(const TTreeNode& node) {
    if (!View)
        return;

    QTreeWidgetItem* item = node.Item();
    if (!item) {
        View->setCurrentItem(nullptr);
        return;
    }
    if (View->currentItem() == item) {
        if (OnSelChanged)
            OnSelChanged(node);
        return;
    }
    View->setCurrentItem(item);
}

void TTreeWindow::SetFirstVisible(const TTreeNode& node) {
    if (!View)
        return;

    if (QTreeWidgetItem* item = node.Item())
        View->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

TTreeNode TTreeWindow::HitTest(int x, int y) const {
    if (!View)
        return {};

    return Wrap(View->itemAt(View->viewport()->mapFrom(View, QPoint(x, y))));
}

bool TTreeWindow::EditLabel(const TTreeNode& node) {
    if (!View)
        return false;

    QTreeWidgetItem* item = node.Item();
    if (!item)
        return false;
    View->setCurrentItem(item);
    return View->StartEdit(View->currentIndex());
}

void TTreeWindow::EndEditLabel(const std::string* text) {
    if (!View)
        return;

    QLineEdit* editor = View->Editor;
    if (!editor)
        return;
    if (text) {
        editor->setText(QString::fromStdString(*text));
        emit View->itemDelegate()->commitData(editor);
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
    } else {
        emit View->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    }
}

QTreeWidgetItem* TTreeNode::Item() const {
    if (!Tree)
        return nullptr;
    if (Id < Tree->FirstId || Id - Tree->FirstId >= Tree->Items.size())
        return nullptr;
    return Tree->Items[Id - Tree->FirstId];
}

bool TTreeNode::IsValid() const {
    return Item() != nullptr;
}

std::string TTreeNode::GetText() const {
    QTreeWidgetItem* item = Item();
    return item ? item->text(0).toStdString() : std::string();
}

void TTreeNode::SetText(const std::string& text) {
    if (QTreeWidgetItem* item = Item())
        item->setText(0, QString::fromStdString(text));
}

int TTreeNode::GetImageIndex() const {
    QTreeWidgetItem* item = Item();
    return item ? Node(item)->Image : -1;
}

void TTreeNode::SetImageIndex(int index) {
    if (QTreeWidgetItem* item = Item()) {
        if (Node(item)->Image == index)
            return;
        Node(item)->Image = index;
        Node(item)->ImagesChanged();
    }
}

int TTreeNode::GetSelectedImageIndex() const {
    QTreeWidgetItem* item = Item();
    return item ? Node(item)->SelectedImage : -1;
}

void TTreeNode::SetSelectedImageIndex(int index) {
    if (QTreeWidgetItem* item = Item()) {
        if (Node(item)->SelectedImage == index)
            return;
        Node(item)->SelectedImage = index;
        Node(item)->ImagesChanged();
    }
}

std::uint32_t TTreeNode::GetItemData() const {
    QTreeWidgetItem* item = Item();
    return item ? Node(item)->Data : 0;
}

void TTreeNode::SetItemData(std::uint32_t data) {
    if (QTreeWidgetItem* item = Item())
        Node(item)->Data = data;
}

std::uint32_t TTreeNode::GetExtraData() const {
    QTreeWidgetItem* item = Item();
    return item ? Node(item)->Extra : 0;
}

void TTreeNode::SetExtraData(std::uint32_t data) {
    if (QTreeWidgetItem* item = Item())
        Node(item)->Extra = data;
}

TTreeNode TTreeNode::AddChild(const std::string& text, int image, int selectedImage,
                              std::uint32_t itemData) {
    QTreeWidgetItem* parent = Item();
    if (!parent)
        return {};
    auto* item = new TTreeItem(Tree, text, image, selectedImage, itemData);
    parent->addChild(item);
    return Tree->Adopt(item);
}

TTreeNode TTreeNode::GetParent() const {
    QTreeWidgetItem* item = Item();
    return item ? Tree->Wrap(item->parent()) : TTreeNode();
}

int TTreeNode::GetChildCount() const {
    QTreeWidgetItem* item = Item();
    return item ? item->childCount() : 0;
}

TTreeNode TTreeNode::GetChild(int index) const {
    QTreeWidgetItem* item = Item();
    return item ? Tree->Wrap(item->child(index)) : TTreeNode();
}

bool TTreeNode::IsExpanded() const {
    QTreeWidgetItem* item = Item();
    return item && item->isExpanded();
}

void TTreeNode::Expand(bool expand) {
    if (QTreeWidgetItem* item = Item())
        item->setExpanded(expand);
}

void TTreeNode::Toggle() {
    if (QTreeWidgetItem* item = Item())
        item->setExpanded(!item->isExpanded());
}

void TTreeNode::Delete() {
    QTreeWidgetItem* item = Item();
    if (!item)
        return;
    Tree->Forget(item);
    delete item;
}

}  // namespace owl
