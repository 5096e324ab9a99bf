/*
 * Shows the help file in one reusable Qt window and in one pop-up at a time, both held through
 * QPointers that become null when their widgets are deleted. Each page opened reloads the file
 * from disk, renders it with help_file's HTML functions and pushes the page it replaces onto a
 * back stack the Back button walks. ShowHelpPage builds the window on demand and deletes it again
 * when its first page fails; ShowHelpPopup replaces any pop-up with a new one placed below a
 * control and kept on its screen. The noted help item lives in an atomic, and the last functions
 * expose the current widgets and their text.
 */
#include "platform/win32/help_viewer.h"

#include "platform/win32/help_file.h"
#include "platform/win32/window.h"

#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace win32 {
namespace {

// Atomic so the item can be noted and read from different threads without a lock.
std::atomic<HWND> helpItem{0};

// One help window for the program, as the system's help viewer keeps one.
class HelpWindowWidget : public QWidget {
public:
    HelpWindowWidget() {
        setObjectName("QuillanHelpWindow");
        // Closing deletes the window and nulls the window pointer, so the next ShowHelpPage starts
        // fresh with an empty history.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(560, 480);
        auto* layout = new QVBoxLayout(this);
        auto* buttons = new QHBoxLayout;
        auto* contents = new QPushButton("&Contents", this);
        Back = new QPushButton("&Back", this);
        auto* close = new QPushButton("Cl&ose", this);
        buttons->addWidget(contents);
        buttons->addWidget(Back);
        buttons->addStretch();
        buttons->addWidget(close);
        layout->addLayout(buttons);
        Browser = new QTextBrowser(this);
        // The browser does not follow "topic:" links itself; anchorClicked maps them to Open.
        Browser->setOpenLinks(false);
        layout->addWidget(Browser);
        connect(contents, &QPushButton::clicked, this, [this] { Open(HelpPage::Contents, 0); });
        connect(Back, &QPushButton::clicked, this, [this] { GoBack(); });
        connect(close, &QPushButton::clicked, this, &QWidget::close);
        // "topic:using" is tested before the general prefix; mid(6) skips "topic:", and a
        // non-number gives 0, which no parsed topic has, so the page stays as it is.
        connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            const QString target = url.toString();
            if (target == "topic:using")
                Open(HelpPage::Using, 0);
            else if (target.startsWith("topic:"))
                Open(HelpPage::Topic, target.mid(6).toUInt());
        });
    }

    void SetFile(const std::string& file) { File = file; }

    // Any failure returns false leaving the page, title and history untouched; GoBack passes
    // remember false so going back does not push the page again.
    bool Open(HelpPage page, std::uint32_t context, bool remember = true) {
        std::optional<HelpBook> book = LoadHelpBook(File);
        if (!book)
            return false;
        std::string html;
        std::string title;
        if (page == HelpPage::Topic) {
            const HelpTopic* topic = book->Find(context);
            if (!topic)
                return false;
            html = TopicHtml(*book, *topic);
            title = topic->Title;
        } else if (page == HelpPage::Using) {
            html = UsingHtml(*book);
            title = book->UsingTitle;
        } else {
            html = ContentsHtml(*book);
            title = book->ContentsTitle;
        }
        // The first page has nothing shown before it, so nothing is pushed.
        if (remember && Shown)
            History.push_back(*Shown);
        Shown = Place{page, context};
        Back->setEnabled(!History.empty());
        Browser->setHtml(QString::fromStdString(html));
        setWindowTitle(QString::fromStdString(title.empty() ? "Help" : "Help - " + title));
        return true;
    }

    // Plain text of the page as the browser holds it.
    std::string PageText() const { return Browser->toPlainText().toStdString(); }

private:
    struct Place {
        HelpPage Page;
        std::uint32_t Context;
    };

    void GoBack() {
        // The place is popped before Open, so if the file changed and the page is gone the entry
        // is dropped and the current page stays.
        if (History.empty())
            return;
        const Place place = History.back();
        History.pop_back();
        Open(place.Page, place.Context, false);
        // Set again because a failed Open leaves the button as it was.
        Back->setEnabled(!History.empty());
    }

    std::string File;
    QTextBrowser* Browser = nullptr;
    QPushButton* Back = nullptr;
    // Empty until the first successful Open.
    std::optional<Place> Shown;
    std::vector<Place> History;
};

QPointer<HelpWindowWidget> window;
QPointer<QFrame> popup;
QPointer<QLabel> popupLabel;

}  // namespace

bool ShowHelpPage(const std::string& helpFile, HelpPage page, std::uint32_t context) {
    if (!qApp)
        return false;
    // Only a window made by this call is deleted on failure; a window already open keeps its page.
    const bool created = !window;
    if (created)
        window = new HelpWindowWidget;
    // The file is swapped before opening, so Back and later links read the new file.
    window->SetFile(helpFile);
    if (!window->Open(page, context)) {
        if (created)
            delete window.data();
        return false;
    }
    // Show, raise and activate bring a window that was already open to the front.
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool ShowHelpPopup(const std::string& helpFile, std::uint32_t context, QWidget* anchor) {
    if (!qApp)
        return false;
    std::optional<HelpBook> book = LoadHelpBook(helpFile);
    // Any context is found, a topic's or a field's.
    const HelpTopic* topic = book ? book->Find(context) : nullptr;
    if (!topic)
        return false;
    if (popup)
        delete popup.data();
    // A pop-up closes at the next click or key, wherever it lands.
    popup = new QFrame(nullptr, Qt::Popup);
    popup->setObjectName("QuillanHelpPopup");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(popup);
    popupLabel = new QLabel(popup);
    popupLabel->setTextFormat(Qt::RichText);
    popupLabel->setWordWrap(true);
    popupLabel->setText(QString::fromStdString(PopupHtml(*topic)));
    // A fixed width makes the label wrap, so adjustSize sets the height from the text.
    popupLabel->setFixedWidth(320);
    layout->addWidget(popupLabel);
    popup->adjustSize();
    QPoint at = QCursor::pos();
    if (anchor)
        at = anchor->mapToGlobal(QPoint(0, anchor->height() + 2));
    if (QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        // Kept on the screen: a control near the bottom gets it above.
        const QRect room = screen->availableGeometry();
        // Only with a control does the pop-up flip above it, leaving a two-pixel gap; at the
        // cursor it is only clamped.
        if (at.y() + popup->height() > room.bottom() && anchor)
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popup->height() - 2);
        // Clamped so the right edge stays on screen, with the left edge winning when the pop-up is
        // wider than the room; at x 1800, width 340 and room right 1919, x becomes 1579.
        at.setX(std::max(room.left(), std::min(at.x(), room.right() - popup->width())));
        at.setY(std::max(room.top(), at.y()));
    }
    popup->move(at);
    popup->show();
    return true;
}

void CloseHelp() {
    // Both widgets delete themselves on close, which nulls their pointers.
    if (popup)
        popup->close();
    if (window)
        window->close();
}

void NoteHelpItem(HWND item) {
    helpItem = item;
}

HWND NotedHelpItem() {
    return helpItem;
}

QWidget* HelpWindow() {
    return window && window->isVisible() ? window.data() : nullptr;
}

std::string HelpWindowPageText() {
    return window ? window->PageText() : std::string();
}

QWidget* HelpPopup() {
    return popup && popup->isVisible() ? popup.data() : nullptr;
}

std::string HelpPopupText() {
    // The label is a child of the pop-up, so its pointer becomes null when the pop-up goes.
    if (!popupLabel)
        return {};
    QTextDocument document;
    // The label's rich text is parsed again so the result has no markup.
    document.setHtml(popupLabel->text());
    return document.toPlainText().toStdString();
}

}  // namespace win32
