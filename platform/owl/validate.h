#pragma once

#include <memory>
#include <string>
#include <vector>

class QObject;
class QValidator;

// Input validators of edit controls. The edit asks its validator about every
// change the user types (IsValidInput, which may complete the text) and, when
// its dialog closes, about the whole text (IsValid); a refusal then shows the
// validator's Error and keeps the dialog open with the focus on the edit.
namespace owl {

class TWindow;

class TValidator {
public:
    TValidator() = default;
    virtual ~TValidator() = default;
    TValidator(const TValidator&) = delete;
    TValidator& operator=(const TValidator&) = delete;

    // The whole text is acceptable.
    virtual bool IsValid(const std::string& text);
    // A partial text typed so far may still become acceptable; may change the
    // text (automatic fill) unless suppressFill.
    virtual bool IsValidInput(std::string& text, bool suppressFill);
    // Tells the user that the text was refused.
    virtual void Error(TWindow* owner);
    // IsValid, with Error on a refusal.
    bool Valid(const std::string& text, TWindow* owner = nullptr);
};

enum TPicResult {
    prComplete,
    prIncomplete,
    prEmpty,
    prError,
    prSyntax,
    prAmbiguous,
    prIncompNoFill,
};

// Paradox-style pictures: # digit, ? letter, & letter made upper case,
// ! any character made upper case, @ any character, ; takes the next character
// literally, * repeats the next item (*n n times), [ ] optional, { } a group,
// , separates alternatives; any other character is a literal (matched without
// regard to case, and typed by the validator itself with automatic fill).
class TPXPictureValidator : public TValidator {
public:
    explicit TPXPictureValidator(const std::string& picture, bool autoFill = false);
    ~TPXPictureValidator() override;

    bool IsValid(const std::string& text) override;
    bool IsValidInput(std::string& text, bool suppressFill) override;
    void Error(TWindow* owner) override;

    // Matches the text against the picture; with autoFill, literals that
    // must come next are appended. Letters are case-converted in place.
    TPicResult Picture(std::string& text, bool autoFill);
    const std::string& GetPicture() const { return Pic; }
    bool SyntaxCheck() const;

    struct TNode;
    struct TAutomaton;

private:
    std::string Pic;
    bool AutoFill;
    std::unique_ptr<TNode> Root;  // null when the picture has a syntax error
    std::unique_ptr<TAutomaton> Automaton;
};

// Qt's side of an edit's validator: refuses typed text the validator does
// not take, applies its automatic fill (not while the user deletes) and
// keeps the text below limit characters (the limit counts the terminating
// zero; 0: no limit).
QValidator* MakeQtValidator(TValidator& validator, int limit, bool digitsOnly, QObject* parent);

}  // namespace owl
