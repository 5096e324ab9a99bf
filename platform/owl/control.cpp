/*
 * Maps Windows controls onto Qt widgets. A TControl is built from explicit pixel coordinates, from
 * a resource id, or from a TControlResource template whose dialog units are converted to pixels.
 * CreateWidget picks the widget from Kind and the style bits, and connects its Qt signals to
 * NotifyFromWidget, which sends WM_COMMAND with the control's id and notice code to the parent
 * window. Text and check state go through the widget once it exists, and through Title before
 * that. Subclasses set styles, text limits, read-only state and validators before creation;
 * SetupControl re-applies them to the widget.
 */
#include "platform/owl/control.h"

#include "platform/owl/appimage.h"
#include "platform/owl/validate.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include <cstdlib>

namespace owl {

using namespace win32;

namespace {

// A label's shown text may lose its markers or CR LF pairs, so the unaltered text lives here.
// GetWidgetText reads it back, and TieLabelToFollowingControls takes its presence to mean a text
// label.
constexpr const char* kTextProperty = "owl_text";

// What the user may type into an edit field: at most `limit` - 1 characters
// (the limit counts the terminating zero, as the edit control's callers
// give it; 0: any number), digits only for ES_NUMBER. Texts the program sets are not
// checked, as with the original edit control.
class EditValidator : public QValidator {
public:
    EditValidator(int limit, bool digitsOnly, QObject* parent)
        : QValidator(parent), limit_(limit), digitsOnly_(digitsOnly) {}

    State validate(QString& input, int&) const override {
        // With limit 5, "abcd" (size 4) is accepted and "abcde" (size 5) is refused, so at most
        // four characters fit.
        if (limit_ > 0 && input.size() >= limit_)
            return Invalid;
        if (digitsOnly_) {
            for (QChar c : input) {
                if (!c.isDigit())
                    return Invalid;
            }
        }
        return Acceptable;
    }

private:
    int limit_;
    bool digitsOnly_;
};

// "&Name" shows as "Name" (the marker underlines a mnemonic), "&&" as "&".
QString WithoutMnemonics(const QString& text) {
    // Each '&' followed by a character is dropped and that character kept: "Save && &Quit" shows
    // as "Save & Quit". A lone '&' at the end stays.
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text[i];
    }
    return shown;
}

// A label tied to a field draws its marked letter underlined and "&&" as
// "&" itself; one that is not would show the markers, so they go.
QString LabelShows(const QLabel* label, const QString& text, DWORD style) {
    // With a buddy, Qt itself draws the markers as underlines; with SS_NOPREFIX the text shows
    // unaltered, markers included.
    return (style & SS_NOPREFIX) || label->buddy() ? text : WithoutMnemonics(text);
}

// Alt and a letter is a mnemonic, never text: one that names no control
// must not land in the field that has the focus.
class AltLetterFilter : public QObject {
public:
    explicit AltLetterFilter(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers mods = key->modifiers();
            // Only a printable character with Alt and without Ctrl is eaten. A mnemonic that
            // matches is dispatched as a shortcut before the key press arrives, so eating the
            // press only keeps unmatched letters out of the text.
            if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier) &&
                !key->text().isEmpty() && key->text().at(0).isPrint())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The Alt key of a static text focuses the first control after it (in tab
// order, round to the start) that is enabled and shown, as a dialog's
// static mnemonic does; a control disabled or hidden since is passed over.
class LabelMnemonic : public QObject {
public:
    // QPointer turns a control deleted since into null, which the loop below passes over.
    LabelMnemonic(QLabel* label, const std::vector<QWidget*>& following)
        : QObject(label), following_(following.begin(), following.end()) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Shortcut)
            return false;
        // The list is in tab order, so the first control that is enabled and visible takes the
        // focus.
        for (const QPointer<QWidget>& candidate : following_) {
            QWidget* target = candidate.data();
            if (!target || !target->isEnabled() || !target->isVisible())
                continue;
            // Into a group of radio buttons as Tab goes: at its checked one.
            if (auto* radio = qobject_cast<QRadioButton*>(target)) {
                // A radio button in a group yields to the group's checked button when that one can
                // take the focus; otherwise the radio button itself does.
                if (QButtonGroup* group = radio->group())
                    if (QAbstractButton* checked = group->checkedButton())
                        if (checked->isEnabled() && checked->isVisible())
                            target = checked;
            }
            target->setFocus(Qt::ShortcutFocusReason);
            break;
        }
        // Eaten also when nothing can take the focus: never clicked, never typed.
        return true;
    }

private:
    std::vector<QPointer<QWidget>> following_;
};

void NotifyFromWidget(QWidget* widget, WORD code) {
    HWND hwnd = HandleFromWidget(widget);
    // Nothing is sent for a widget without a handle, or for one whose handle is the same as its
    // parent widget's.
    if (!hwnd || HandleFromWidget(widget) == HandleFromWidget(widget->parentWidget()))
        return;
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd)), code), LPARAM(hwnd));
}

// EN_SETFOCUS and EN_KILLFOCUS of a single-line edit. The notice comes as
// the focus moves, so a field's kill-focus runs before the click of the
// button that took the focus.
class EditFocusNotifier : public QObject {
public:
    explicit EditFocusNotifier(QObject* parent) : QObject(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            if (auto* widget = qobject_cast<QWidget*>(watched))
                NotifyFromWidget(widget,
                                 event->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS);
        }
        // The focus event still goes on to the field; the filter only adds the notice.
        return QObject::eventFilter(watched, event);
    }
};

QString FromCrLf(const std::string& text) {
    // Only CR LF pairs become line feeds; a lone CR is kept.
    return QString::fromStdString(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

std::string TextWithoutMnemonics(const std::string& text) {
    return WithoutMnemonics(QString::fromStdString(text)).toStdString();
}

void TieLabelToFollowingControls(QWidget* widget, const std::vector<QWidget*>& following) {
    auto* label = qobject_cast<QLabel*>(widget);
    // Only a text label carries its text (a picture or a line has none).
    const QVariant raw = label ? label->property(kTextProperty) : QVariant();
    // A label without the property is a picture or a line; with no following controls there is
    // nothing to tie.
    if (!raw.isValid() || following.empty())
        return;
    // The filter is the label's child and goes with it.
    label->installEventFilter(new LabelMnemonic(label, following));
    // The buddy makes the label take its Alt key and draw the marker; where
    // the key leads is the filter's to say.
    label->setBuddy(following.front());
    // Now that the label has a buddy, its stored text is set again so that Qt draws the markers as
    // underlines and shows CR LF as line breaks.
    label->setText(FromCrLf(raw.toString().toStdString()));
}

TControl::TControl(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                   TControlKind kind, TModule* module)
    : TWindow(parent, title, module), Kind(kind) {
    Attr.Id = id;
    Attr.X = x;
    Attr.Y = y;
    Attr.W = w;
    Attr.H = h;
    // Controls made by position are tab stops; TStatic and TGroupBox clear the bit again.
    Attr.Style |= WS_TABSTOP;
}

TControl::TControl(TWindow* parent, int resourceId, TControlKind kind, TModule* module)
    : TWindow(parent, nullptr, module), Kind(kind) {
    Attr.Id = resourceId;
    // Position and size are left to the resource this id names.
    SetFlag(wfAlias | wfFromResource);
}

TControl::TControl(TWindow* parent, const TControlResource& resource, TDetached)
    : TWindow(parent, nullptr, nullptr), Kind(resource.Kind) {
    BindResource(&resource);
}

void TControl::BindResource(const TControlResource* resource) {
    // Only the pointer is kept: CreateWidget later reads it to tell template radio buttons apart,
    // so the template must outlive the control.
    Resource = resource;
    Kind = resource->Kind;
    ControlStyle = resource->Style;
    Attr.Id = resource->Id;
    Title = resource->Text ? resource->Text : "";
    // The template's visibility becomes WS_VISIBLE, and its WS_DISABLED joins any WS_DISABLED
    // already set; the other window style bits are replaced, and the full template style goes to
    // ControlStyle.
    Attr.Style = WS_CHILD | (resource->Visible ? WS_VISIBLE : 0) | (resource->Style & WS_DISABLED) |
                 (Attr.Style & WS_DISABLED);
    Attr.X = DialogUnitsToPixelsX(resource->X);
    Attr.Y = DialogUnitsToPixelsY(resource->Y);
    Attr.W = DialogUnitsToPixelsX(resource->W);
    Attr.H = DialogUnitsToPixelsY(resource->H);
}

std::string TControl::GetClassName() const {
    // All four button kinds share "BUTTON", and a value outside the enumeration falls back to
    // "STATIC".
    switch (Kind) {
        case TControlKind::Static:
            return "STATIC";
        case TControlKind::Edit:
            return "EDIT";
        case TControlKind::GroupBox:
        case TControlKind::PushButton:
        case TControlKind::CheckBox:
        case TControlKind::RadioButton:
            return "BUTTON";
        case TControlKind::ComboBox:
            return "COMBOBOX";
        case TControlKind::ListBox:
            return "LISTBOX";
        case TControlKind::Gauge:
            return "msctls_progress32";
        case TControlKind::UpDown:
            return "msctls_updown32";
    }
    return "STATIC";
}

QWidget* TControl::CreateWidget(QWidget* parentWidget) {
    const QString text = QString::fromStdString(Title);
    const DWORD style = ControlStyle;
    QWidget* widget = nullptr;
    switch (Kind) {
        case TControlKind::Static: {
            auto* label = new QLabel(parentWidget);
            // The low bits of the style select the kind of static: an icon, an etched line or
            // frame, or text.
            if ((style & win32::SS_TYPEMASK) == win32::SS_ICON) {
                // The text names the icon resource by its number.
                const TPicture picture = LoadIconResource(std::atoi(Title.c_str()));
                if (!picture.IsEmpty())
                    label->setPixmap(PictureToPixmap(picture));
                widget = label;
                break;
            }
            if ((style & win32::SS_TYPEMASK) == win32::SS_ETCHEDHORZ) {
                label->setFrameStyle(QFrame::HLine | QFrame::Sunken);
                widget = label;
                break;
            }
            if ((style & win32::SS_TYPEMASK) == win32::SS_ETCHEDFRAME) {
                // A line or box, never its text.
                label->setFrameStyle(QFrame::Box | QFrame::Sunken);
                label->setLineWidth(1);
                widget = label;
                break;
            }
            // Only text statics carry the property, which TieLabelToFollowingControls uses to
            // recognise them.
            label->setProperty(kTextProperty, text);
            label->setText(LabelShows(label, text, style));
            label->setWordWrap(true);
            // The low two bits give the alignment: SS_CENTER centres, SS_RIGHT aligns right, and
            // any other value aligns left.
            label->setAlignment(Qt::AlignTop | ((style & 3) == SS_CENTER  ? Qt::AlignHCenter
                                                : (style & 3) == SS_RIGHT ? Qt::AlignRight
                                                                          : Qt::AlignLeft));
            if (style & SS_SUNKEN)
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            widget = label;
            break;
        }
        case TControlKind::GroupBox: {
            auto* group = new QGroupBox(text, parentWidget);
            // Controls drawn over a group box are its siblings: keep it below.
            group->lower();
            widget = group;
            break;
        }
        case TControlKind::Edit:
            // Only the single-line branch gets a validator and the focus notices.
            if (style & ES_MULTILINE) {
                auto* edit = new QPlainTextEdit(parentWidget);
                edit->setPlainText(text);
                edit->setReadOnly(style & ES_READONLY);
                edit->installEventFilter(new AltLetterFilter(edit));
                QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                                 [edit] { NotifyFromWidget(edit, EN_CHANGE); });
                widget = edit;
            } else {
                auto* edit = new QLineEdit(text, parentWidget);
                if (style & ES_PASSWORD)
                    edit->setEchoMode(QLineEdit::Password);
                edit->setReadOnly(style & ES_READONLY);
                // Built from the limit and ES_NUMBER as they are at creation; LimitText and
                // SetValidator replace it later.
                edit->setValidator(new EditValidator(TextLimit, style & ES_NUMBER, edit));
                edit->setAlignment((style & 3) == ES_CENTER  ? Qt::AlignHCenter
                                   : (style & 3) == ES_RIGHT ? Qt::AlignRight
                                                             : Qt::AlignLeft);
                QObject::connect(edit, &QLineEdit::textChanged, edit,
                                 [edit] { NotifyFromWidget(edit, EN_CHANGE); });
                edit->installEventFilter(new EditFocusNotifier(edit));
                edit->installEventFilter(new AltLetterFilter(edit));
                widget = edit;
            }
            break;
        case TControlKind::PushButton: {
            auto* button = new QPushButton(text, parentWidget);
            button->setDefault(style & BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, button,
                             [button] { NotifyFromWidget(button, BN_CLICKED); });
            widget = button;
            break;
        }
        case TControlKind::CheckBox: {
            auto* box = new QCheckBox(text, parentWidget);
            // The low four bits are the button type; only the two three-state types allow the
            // partial state.
            box->setTristate((style & 0xF) == BS_3STATE || (style & 0xF) == BS_AUTO3STATE);
            QObject::connect(box, &QCheckBox::clicked, box,
                             [box] { NotifyFromWidget(box, BN_CLICKED); });
            widget = box;
            break;
        }
        case TControlKind::RadioButton: {
            auto* radio = new QRadioButton(text, parentWidget);
            // Template radio buttons are grouped by the dialog (WS_GROUP runs).
            radio->setAutoExclusive(Resource == nullptr);
            QObject::connect(radio, &QRadioButton::clicked, radio,
                             [radio] { NotifyFromWidget(radio, BN_CLICKED); });
            widget = radio;
            break;
        }
        case TControlKind::ComboBox: {
            auto* combo = new QComboBox(parentWidget);
            // CBS_SIMPLE and CBS_DROPDOWN have an edit field; the drop-down list style gives a
            // fixed choice.
            combo->setEditable((style & 3) == CBS_DROPDOWN || (style & 3) == CBS_SIMPLE);
            // activated is emitted on the user's choice, so a selection the program sets sends no
            // CBN_SELCHANGE.
            QObject::connect(combo, &QComboBox::activated, combo,
                             [combo] { NotifyFromWidget(combo, CBN_SELCHANGE); });
            if (combo->isEditable()) {
                combo->lineEdit()->installEventFilter(new AltLetterFilter(combo->lineEdit()));
                QObject::connect(combo, &QComboBox::editTextChanged, combo,
                                 [combo] { NotifyFromWidget(combo, CBN_EDITCHANGE); });
            }
            widget = combo;
            break;
        }
        case TControlKind::ListBox: {
            auto* list = new QListWidget(parentWidget);
            // Multiple and extended selection both become Qt's extended selection.
            if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            QObject::connect(list, &QListWidget::currentRowChanged, list,
                             [list] { NotifyFromWidget(list, LBN_SELCHANGE); });
            QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                             [list] { NotifyFromWidget(list, LBN_DBLCLK); });
            widget = list;
            break;
        }
        case TControlKind::Gauge: {
            auto* bar = new QProgressBar(parentWidget);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case TControlKind::UpDown:
            // A template up-down without an object of its own (owl::TUpDown) is inert.
            widget = new QWidget(parentWidget);
            break;
    }
    // The combo box takes only its closed height: a template height of 150 pixels with a size hint
    // of 24 becomes 24. A height of 0 is left as it is.
    if (Kind == TControlKind::ComboBox && Attr.H > 0) {
        // A template gives the height with the list dropped down.
        Attr.H = std::min(Attr.H, widget->sizeHint().height());
    }
    // Statics, group boxes, gauges and up-downs never take the focus; every other kind takes it by
    // Tab and by click.
    widget->setFocusPolicy((Kind == TControlKind::Static || Kind == TControlKind::GroupBox ||
                            Kind == TControlKind::Gauge || Kind == TControlKind::UpDown)
                               ? Qt::NoFocus
                               : Qt::StrongFocus);
    return widget;
}

void TControl::SetupWindow() {
    // The base creates the widget first, so SetupControl finds it in place.
    TWindow::SetupWindow();
    SetupControl();
}

std::string TControl::GetWidgetText() const {
    // Before the widget exists, the title is the text.
    if (!Widget)
        return Title;
    if (auto* label = qobject_cast<QLabel*>(Widget))
        return label->property(kTextProperty).toString().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(Widget))
        return group->title().toStdString();
    if (auto* edit = qobject_cast<QLineEdit*>(Widget))
        return edit->text().toStdString();
    // Line feeds go back to CR LF, so text set with CR LF reads back unchanged: "a\r\nb" is shown
    // as "a\nb" and returned as "a\r\nb".
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget))
        return edit->toPlainText()
            .replace(QLatin1String("\n"), QLatin1String("\r\n"))
            .toStdString();
    // Check boxes and radio buttons are buttons too, and return their caption here.
    if (auto* button = qobject_cast<QAbstractButton*>(Widget))
        return button->text().toStdString();
    if (auto* combo = qobject_cast<QComboBox*>(Widget))
        return combo->currentText().toStdString();
    // List boxes, gauges and up-downs have no text of their own in the widget.
    return Title;
}

void TControl::SetWidgetText(const std::string& text) {
    // Title changes even without a widget, so the text is used when the widget is made.
    Title = text;
    if (!Widget)
        return;
    const QString value = QString::fromStdString(text);
    if (auto* label = qobject_cast<QLabel*>(Widget)) {
        // The property keeps the text with its CR LF pairs and markers; only the shown text is
        // converted.
        label->setProperty(kTextProperty, value);
        // A static breaks its lines at CR LF.
        const QString shown = FromCrLf(text);
        label->setText(LabelShows(label, shown, ControlStyle));
    } else if (auto* group = qobject_cast<QGroupBox*>(Widget)) {
        group->setTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(Widget)) {
        edit->setText(value);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget)) {
        edit->setPlainText(FromCrLf(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(Widget)) {
        button->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(Widget)) {
        // A combo box without an edit field keeps its text; only Title changes.
        if (combo->isEditable())
            combo->setEditText(value);
    }
}

UINT TControl::GetWidgetCheck() const {
    // Check boxes come first because only they have the partial state.
    if (auto* box = qobject_cast<QCheckBox*>(Widget)) {
        switch (box->checkState()) {
            case Qt::Checked:
                return BST_CHECKED;
            case Qt::PartiallyChecked:
                return BST_INDETERMINATE;
            default:
                return BST_UNCHECKED;
        }
    }
    if (auto* button = qobject_cast<QAbstractButton*>(Widget))
        return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

void TControl::SetWidgetCheck(UINT state) {
    if (auto* box = qobject_cast<QCheckBox*>(Widget)) {
        box->setCheckState(state == BST_CHECKED         ? Qt::Checked
                           : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
        return;
    }
    auto* radio = qobject_cast<QRadioButton*>(Widget);
    if (!radio)
        return;
    // Checking a button, or unchecking one that is already unchecked, is a plain setChecked.
    if (state == BST_CHECKED || !radio->isChecked()) {
        radio->setChecked(state == BST_CHECKED);
        return;
    }
    // An exclusive group refuses to uncheck its checked button.
    QButtonGroup* group = radio->group();
    bool exclusive = group && group->exclusive();
    // Template radio buttons are not auto-exclusive, so the old setting is saved and restored
    // rather than set to true. With A checked and B not, unchecking A leaves neither checked.
    bool autoExclusive = radio->autoExclusive();
    if (exclusive)
        group->setExclusive(false);
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(autoExclusive);
    if (exclusive)
        group->setExclusive(true);
}

TStatic::TStatic(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                 unsigned textLimit, TModule* module)
    : TControl(parent, id, title, x, y, w, h, TControlKind::Static, module) {
    TextLimit = int(textLimit);
    // A static made by position is no tab stop.
    Attr.Style &= ~WS_TABSTOP;
}

TStatic::TStatic(TWindow* parent, int resourceId, unsigned textLimit, TModule* module)
    : TControl(parent, resourceId, TControlKind::Static, module) {
    TextLimit = int(textLimit);
}

TEdit::TEdit(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
             unsigned textLimit, bool multiline, TModule* module)
    : TControl(parent, id, text, x, y, w, h, TControlKind::Edit, module) {
    TextLimit = int(textLimit);
    // The bits make CreateWidget build a multi-line editor instead of a single-line field.
    if (multiline)
        ControlStyle |= ES_MULTILINE | ES_AUTOVSCROLL;
    EnableTransfer();
}

TEdit::TEdit(TWindow* parent, int resourceId, unsigned textLimit, TModule* module)
    : TControl(parent, resourceId, TControlKind::Edit, module) {
    TextLimit = int(textLimit);
    EnableTransfer();
}

TEdit::~TEdit() = default;

void TEdit::LimitText(unsigned textLimit) {
    // The limit is stored either way. Only an existing single-line field has its Qt validator
    // rebuilt; a field not made yet takes the limit in CreateWidget.
    TextLimit = int(textLimit);
    if (auto* edit = qobject_cast<QLineEdit*>(Widget)) {
        // A TValidator and the length and digit rules are combined into one Qt validator.
        if (Validator)
            edit->setValidator(
                MakeQtValidator(*Validator, TextLimit, ControlStyle & ES_NUMBER, edit));
        else
            edit->setValidator(new EditValidator(TextLimit, ControlStyle & ES_NUMBER, edit));
    }
}

void TEdit::SetValidator(TValidator* validator) {
    // The edit takes ownership of the validator and deletes the one it held before.
    Validator.reset(validator);
    // Rebuilds the field's Qt validator so the new validator applies to typing.
    LimitText(unsigned(TextLimit));
}

bool TEdit::IsValid(bool reportError) {
    if (!Validator)
        return true;
    // With reportError the validator gets this edit as well; otherwise the text is only checked.
    return reportError ? Validator->Valid(GetWindowText(), this)
                       : Validator->IsValid(GetWindowText());
}

bool TEdit::CanClose() {
    if (!TControl::CanClose())
        return false;
    // Fields that are not created, or are disabled, are not checked.
    if (!Validator || !IsWindow() || !IsWindowEnabled())
        return true;
    if (IsValid(true))
        return true;
    // A field that fails its check takes the focus, and the close is refused.
    SetFocus();
    return false;
}

void TEdit::SetReadOnly(bool readOnly) {
    // Stored, so a setting made before the widget exists is applied by SetupControl.
    ReadOnly = readOnly;
    if (auto* edit = qobject_cast<QLineEdit*>(Widget))
        edit->setReadOnly(readOnly);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget))
        edit->setReadOnly(readOnly);
}

bool TEdit::IsReadOnly() const {
    if (auto* edit = qobject_cast<QLineEdit*>(Widget))
        return edit->isReadOnly();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(Widget))
        return edit->isReadOnly();
    // Before the widget exists, the stored setting answers.
    return ReadOnly;
}

void TEdit::SetupControl() {
    if (ReadOnly)
        SetReadOnly(true);
    // CreateWidget gave the field only the plain EditValidator; a validator set beforehand is
    // joined to it here.
    if (Validator)
        LimitText(unsigned(TextLimit));
}

TButton::TButton(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
                 bool isDefault, TModule* module)
    : TControl(parent, id, text, x, y, w, h, TControlKind::PushButton, module) {
    // BS_DEFPUSHBUTTON makes CreateWidget mark the button as the default.
    if (isDefault)
        ControlStyle |= BS_DEFPUSHBUTTON;
}

TButton::TButton(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, TControlKind::PushButton, module) {}

void TButton::Click() {
    // The click emits clicked, which sends BN_CLICKED to the parent; without a widget nothing
    // happens.
    if (auto* button = qobject_cast<QAbstractButton*>(Widget))
        button->click();
}

TGroupBox::TGroupBox(TWindow* parent, int id, const char* text, int x, int y, int w, int h,
                     TModule* module)
    : TControl(parent, id, text, x, y, w, h, TControlKind::GroupBox, module) {
    // A group box made by position is no tab stop.
    Attr.Style &= ~WS_TABSTOP;
}

TGroupBox::TGroupBox(TWindow* parent, int resourceId, TModule* module)
    : TControl(parent, resourceId, TControlKind::GroupBox, module) {}

TCheckBox::TCheckBox(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                     TGroupBox* group, TModule* module)
    : TCheckBox(parent, id, title, x, y, w, h, group, module, TControlKind::CheckBox) {}

TCheckBox::TCheckBox(TWindow* parent, int resourceId, TGroupBox* group, TModule* module)
    : TCheckBox(parent, resourceId, group, module, TControlKind::CheckBox) {}

// The form with a kind lets TRadioButton share the check box's set-up.
TCheckBox::TCheckBox(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                     TGroupBox* group, TModule* module, TControlKind kind)
    : TControl(parent, id, title, x, y, w, h, kind, module), Group(group) {
    EnableTransfer();
}

TCheckBox::TCheckBox(TWindow* parent, int resourceId, TGroupBox* group, TModule* module,
                     TControlKind kind)
    : TControl(parent, resourceId, kind, module), Group(group) {
    EnableTransfer();
}

void TCheckBox::Toggle() {
    // Anything but checked becomes checked, so an indeterminate box turns checked.
    SetCheck(GetCheck() == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
}

void TCheckBox::Click() {
    if (auto* button = qobject_cast<QAbstractButton*>(Widget))
        button->click();
}

TRadioButton::TRadioButton(TWindow* parent, int id, const char* title, int x, int y, int w, int h,
                           TGroupBox* group, TModule* module)
    : TCheckBox(parent, id, title, x, y, w, h, group, module, TControlKind::RadioButton) {}

TRadioButton::TRadioButton(TWindow* parent, int resourceId, TGroupBox* group, TModule* module)
    : TCheckBox(parent, resourceId, group, module, TControlKind::RadioButton) {}

}  // namespace owl
