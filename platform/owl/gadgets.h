#pragma once

#include "platform/owl/appimage.h"
#include "platform/owl/window.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QFrame;
class QTimer;
class QToolButton;
class QBoxLayout;

// Gadgets and the windows that hold them: tool bars and status bars. A
// button gadget asks its command's enabler before it acts and, while the
// window is idle, keeps its look up to date from the enabler; its command
// goes to the frame as WM_COMMAND.
namespace owl {

class TGadgetWindow;

enum class TBorderStyle { None, Plain, Raised, Recessed, Embossed };

class TGadget {
public:
    explicit TGadget(int id = 0, TBorderStyle border = TBorderStyle::None);
    virtual ~TGadget();
    TGadget(const TGadget&) = delete;
    TGadget& operator=(const TGadget&) = delete;

    int GetId() const { return Id; }
    TBorderStyle GetBorderStyle() const { return Border; }
    TGadgetWindow* GetGadgetWindow() const { return Window; }
    // Re-asks the command enabler (buttons); nothing for other gadgets.
    virtual void CommandEnable() {}
    QWidget* GetQWidget() const { return Widget; }

protected:
    friend class TGadgetWindow;
    // Makes the gadget's widget inside the gadget window's widget.
    virtual QWidget* CreateGadgetWidget(QWidget* parent) = 0;
    void ApplyBorder(QWidget* widget) const;

    int Id;
    TBorderStyle Border;
    TGadgetWindow* Window = nullptr;
    QWidget* Widget = nullptr;
};

class TSeparatorGadget : public TGadget {
public:
    explicit TSeparatorGadget(int size = 6);

protected:
    QWidget* CreateGadgetWidget(QWidget* parent) override;

private:
    int Size;
};

class TTextGadget : public TGadget {
public:
    enum TAlign { Left, Center, Right };
    TTextGadget(int id = 0, TBorderStyle border = TBorderStyle::Recessed, TAlign align = Left,
                unsigned numChars = 10, const char* text = nullptr);

    void SetText(const std::string& text);
    const std::string& GetText() const { return Text; }
    unsigned GetNumChars() const { return NumChars; }
    void Invalidate();
    // The field keeps the size it gets for its first text: a text that
    // changes often (a clock) then redraws the field alone, with no new
    // layout of its bar. Called before the bar is set up.
    void KeepSize() { KeepsSize = true; }

protected:
    QWidget* CreateGadgetWidget(QWidget* parent) override;

private:
    TAlign Align;
    unsigned NumChars;
    std::string Text;
    bool KeepsSize = false;
    // Gone with its window, which may go before the gadget (a timer can
    // still set the text in between).
    QPointer<QFrame> Field;
};

class TButtonGadget : public TGadget {
public:
    enum TType { Command, Exclusive, NonExclusive };
    enum TState { Up, Down, Indeterminate };

    TButtonGadget(const TPicture& glyph, int id, TType type = Command, bool enabled = false,
                  TState state = Up);

    void SetGlyph(const TPicture& glyph);
    const TPicture& GetGlyph() const { return Glyph; }
    bool GetEnabled() const { return Enabled; }
    void SetEnabled(bool enabled);
    TState GetButtonState() const { return State; }
    void CommandEnable() override;
    // The user's click: asks the enabler, then sends the command.
    void Activate();

protected:
    QWidget* CreateGadgetWidget(QWidget* parent) override;

private:
    TPicture Glyph;
    TType Type;
    bool Enabled;
    TState State;
    QToolButton* Button = nullptr;
};

// The hint texts of commands for the buttons made from now on: a button
// shows its command's hint as its tool tip and on the status line (`show`)
// while the pointer is over it (`end` when it leaves).
void SetButtonHintSource(std::function<std::string(int)> hints,
                         std::function<void(const std::string&)> show, std::function<void()> end);

// Holds a control window that is a child of the gadget window.
class TControlGadget : public TGadget {
public:
    TControlGadget(TWindow& control, TBorderStyle border = TBorderStyle::None);
    TWindow* GetControl() const { return Control; }

protected:
    QWidget* CreateGadgetWidget(QWidget* parent) override;

private:
    TWindow* Control;
};

class TGadgetWindow : public TWindow {
public:
    enum TTileDirection { Horizontal, Vertical };

    TGadgetWindow(TWindow* parent, TTileDirection direction = Horizontal);
    ~TGadgetWindow() override;

    // Appends a gadget; the window owns it.
    void Insert(TGadget& gadget);
    TGadget* GadgetWithId(int id) const;
    const std::vector<std::unique_ptr<TGadget>>& GetGadgets() const { return Gadgets; }

    // Where commands of the buttons go (the frame); the parent by default.
    HWND GetCommandTarget() const;
    // The window behind GetCommandTarget, or null while it has no handle.
    TWindow* GetCommandTargetWindow() const;
    // Re-asks every button's enabler (the idle update).
    void UpdateButtons();

    void SetupWindow() override;

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    virtual void AddGadgetWidget(TGadget& gadget);
    // Makes the gadget's widget and notes it in the gadget.
    static QWidget* MakeGadgetWidget(TGadget& gadget, QWidget* parent);

    TTileDirection Direction;
    std::vector<std::unique_ptr<TGadget>> Gadgets;
    QBoxLayout* Layout = nullptr;
};

// A status bar: its message text on the left, then its gadgets.
class TStatusBar : public TGadgetWindow {
public:
    explicit TStatusBar(TWindow* parent, TBorderStyle border = TBorderStyle::Recessed);

    void SetText(const std::string& text);
    const std::string& GetText() const { return MessageText; }
    // A hint shows over the text until it ends; the text set meanwhile
    // shows then.
    void SetHintText(const std::string& hint);
    void EndHintText();
    std::string GetShownText() const { return Hinting ? HintText : MessageText; }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;

private:
    void Show();

    TBorderStyle Border;
    std::string MessageText;
    std::string HintText;
    bool Hinting = false;
    // Draws its text only when painted: a text set many times between two
    // paints, or while the bar is not shown, is neither laid out nor drawn
    // more than once.
    QPointer<QFrame> Message;
};

// A tool bar that the harbor docks along an edge of the frame.
class TDockableControlBar : public TGadgetWindow {
public:
    explicit TDockableControlBar(TWindow* parent, TTileDirection direction = Horizontal);
    // Point size of the gadget font.
    void SetFontPoints(int points) { FontPoints = points; }

protected:
    QWidget* CreateWidget(QWidget* parentWidget) override;
    void AddGadgetWidget(TGadget& gadget) override;

private:
    int FontPoints = 0;
};

}  // namespace owl
