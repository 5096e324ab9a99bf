#include "platform/owl/validate.h"

#include "platform/owl/window.h"
#include "platform/win32/msgbox.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>

namespace owl {

bool TValidator::IsValid(const std::string&) {
    return true;
}

bool TValidator::IsValidInput(std::string&, bool) {
    return true;
}

void TValidator::Error(TWindow*) {}

bool TValidator::Valid(const std::string& text, TWindow* owner) {
    if (IsValid(text))
        return true;
    Error(owner);
    return false;
}

struct TPXPictureValidator::TNode {
    enum TKind { Seq, Alt, Optional, Repeat, Char, Literal } Kind = Seq;
    char Ch = 0;
    int Count = -1;  // Repeat: -1 any number
    std::vector<std::unique_ptr<TNode>> Items;
};

namespace {

using TNode = TPXPictureValidator::TNode;

struct TParser {
    const std::string& Pic;
    size_t Pos = 0;
    bool Failed = false;

    std::unique_ptr<TNode> Alternatives(char closer) {
        auto alt = std::make_unique<TNode>();
        alt->Kind = TNode::Alt;
        while (true) {
            alt->Items.push_back(Sequence(closer));
            if (Failed)
                return nullptr;
            if (Pos < Pic.size() && Pic[Pos] == ',') {
                ++Pos;
                continue;
            }
            break;
        }
        if (closer) {
            if (Pos >= Pic.size() || Pic[Pos] != closer) {
                Failed = true;
                return nullptr;
            }
            ++Pos;
        } else if (Pos != Pic.size()) {
            Failed = true;  // a closer without its opener
            return nullptr;
        }
        return alt;
    }

    std::unique_ptr<TNode> Sequence(char closer) {
        auto seq = std::make_unique<TNode>();
        seq->Kind = TNode::Seq;
        while (Pos < Pic.size() && Pic[Pos] != ',' && Pic[Pos] != closer) {
            if (Pic[Pos] == ']' || Pic[Pos] == '}') {
                Failed = true;
                return seq;
            }
            auto item = Item();
            if (Failed)
                return seq;
            seq->Items.push_back(std::move(item));
        }
        return seq;
    }

    std::unique_ptr<TNode> Item() {
        auto node = std::make_unique<TNode>();
        char c = Pic[Pos++];
        switch (c) {
            case ';':
                if (Pos >= Pic.size()) {
                    Failed = true;
                    return node;
                }
                node->Kind = TNode::Literal;
                node->Ch = Pic[Pos++];
                return node;
            case '*': {
                node->Kind = TNode::Repeat;
                int count = -1;
                while (Pos < Pic.size() && std::isdigit(static_cast<unsigned char>(Pic[Pos]))) {
                    count = (count < 0 ? 0 : count * 10) + (Pic[Pos++] - '0');
                    if (count > 1000) {
                        Failed = true;
                        return node;
                    }
                }
                if (Pos >= Pic.size() || Pic[Pos] == ',' || Pic[Pos] == ']' || Pic[Pos] == '}') {
                    Failed = true;
                    return node;
                }
                node->Count = count;
                node->Items.push_back(Item());
                return node;
            }
            case '[':
                node->Kind = TNode::Optional;
                node->Items.push_back(Alternatives(']'));
                return node;
            case '{':
                return Alternatives('}');
            case '#':
            case '?':
            case '&':
            case '!':
            case '@':
                node->Kind = TNode::Char;
                node->Ch = c;
                return node;
            default:
                node->Kind = TNode::Literal;
                node->Ch = c;
                return node;
        }
    }
};

// One way the input can match a part of the picture: where it got to,
// whether that part was finished (or the input ran out inside it), and the
// matched text after case conversion.
struct TOutcome {
    size_t Pos;
    bool Done;
    std::string Text;
    bool operator<(const TOutcome& o) const {
        return std::tie(Pos, Done, Text) < std::tie(o.Pos, o.Done, o.Text);
    }
};
using TOutcomes = std::set<TOutcome>;

bool Accepts(char cls, char c, char& out) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (cls) {
        case '#':
            out = c;
            return std::isdigit(u);
        case '?':
            out = c;
            return std::isalpha(u);
        case '&':
            out = char(std::toupper(u));
            return std::isalpha(u);
        case '!':
            out = char(std::toupper(u));
            return true;
        default:
            out = c;
            return true;
    }
}

TOutcomes Match(const TNode& node, const std::string& s, size_t pos);

TOutcomes MatchSequence(const std::vector<const TNode*>& items, const std::string& s, size_t pos) {
    TOutcomes states{{pos, true, std::string()}};
    for (const TNode* item : items) {
        TOutcomes next;
        for (const TOutcome& st : states) {
            if (!st.Done) {
                next.insert(st);
                continue;
            }
            for (const TOutcome& r : Match(*item, s, st.Pos))
                next.insert({r.Pos, r.Done, st.Text + r.Text});
        }
        states = std::move(next);
        if (states.empty())
            break;
    }
    return states;
}

TOutcomes Match(const TNode& node, const std::string& s, size_t pos) {
    TOutcomes result;
    switch (node.Kind) {
        case TNode::Char:
        case TNode::Literal: {
            if (pos >= s.size()) {
                result.insert({pos, false, std::string()});
                break;
            }
            char out = 0;
            if (node.Kind == TNode::Char) {
                if (Accepts(node.Ch, s[pos], out))
                    result.insert({pos + 1, true, std::string(1, out)});
            } else if (std::tolower(static_cast<unsigned char>(s[pos])) ==
                       std::tolower(static_cast<unsigned char>(node.Ch))) {
                result.insert({pos + 1, true, std::string(1, node.Ch)});
            }
            break;
        }
        case TNode::Seq: {
            std::vector<const TNode*> items;
            for (const auto& item : node.Items)
                items.push_back(item.get());
            result = MatchSequence(items, s, pos);
            break;
        }
        case TNode::Alt:
            for (const auto& alt : node.Items)
                for (const TOutcome& r : Match(*alt, s, pos))
                    result.insert(r);
            break;
        case TNode::Optional:
            // Nothing typed yet inside the brackets counts as leaving them out.
            result.insert({pos, true, std::string()});
            for (const TOutcome& r : Match(*node.Items[0], s, pos))
                if (r.Pos > pos || r.Done)
                    result.insert(r);
            break;
        case TNode::Repeat: {
            const TNode& item = *node.Items[0];
            if (node.Count >= 0) {
                std::vector<const TNode*> items(size_t(node.Count), &item);
                result = MatchSequence(items, s, pos);
                break;
            }
            TOutcomes frontier{{pos, true, std::string()}};
            result = frontier;
            while (!frontier.empty()) {
                TOutcomes next;
                for (const TOutcome& st : frontier) {
                    for (const TOutcome& r : Match(item, s, st.Pos)) {
                        TOutcome o{r.Pos, r.Done, st.Text + r.Text};
                        if (!r.Done) {
                            if (r.Pos > st.Pos)
                                result.insert(o);
                        } else if (r.Pos > st.Pos && result.insert(o).second) {
                            next.insert(o);
                        }
                    }
                }
                frontier = std::move(next);
            }
            break;
        }
    }
    return result;
}

}  // namespace

TPXPictureValidator::TPXPictureValidator(const std::string& picture, bool autoFill)
    : Pic(picture), AutoFill(autoFill) {
    TParser parser{Pic};
    Root = parser.Alternatives(0);
    if (parser.Failed)
        Root.reset();
}

TPXPictureValidator::~TPXPictureValidator() = default;

bool TPXPictureValidator::SyntaxCheck() const {
    return Root != nullptr;
}

TPicResult TPXPictureValidator::Picture(std::string& text, bool autoFill) {
    if (!Root)
        return prSyntax;
    if (text.empty())
        return prEmpty;
    auto evaluate = [this](std::string& input) {
        TOutcomes outs = Match(*Root, input, 0);
        const TOutcome* partial = nullptr;
        for (const TOutcome& o : outs) {
            if (o.Pos != input.size())
                continue;
            if (o.Done) {
                input = o.Text;
                return prComplete;
            }
            if (!partial)
                partial = &o;
        }
        if (partial) {
            input = partial->Text;
            return prIncomplete;
        }
        return prError;
    };
    TPicResult result = evaluate(text);
    if (result != prIncomplete || !autoFill)
        return result;
    // Append literals while they are the only thing that may come next.
    for (size_t guard = 0; guard < Pic.size(); ++guard) {
        char forced = 0;
        bool unique = true;
        for (int c = 32; c < 127 && unique; ++c) {
            std::string probe = text + char(c);
            if (Match(*Root, probe, 0).empty())
                continue;
            TOutcomes outs = Match(*Root, probe, 0);
            bool fits = std::any_of(outs.begin(), outs.end(),
                                    [&](const TOutcome& o) { return o.Pos == probe.size(); });
            if (!fits)
                continue;
            if (!forced)
                forced = char(c);
            else if (std::tolower(forced) != std::tolower(c))
                unique = false;
        }
        if (!forced || !unique || std::isalnum(static_cast<unsigned char>(forced)))
            break;
        text += forced;
        result = evaluate(text);
        if (result != prIncomplete)
            break;
    }
    return result;
}

bool TPXPictureValidator::IsValid(const std::string& text) {
    std::string copy = text;
    TPicResult result = Picture(copy, false);
    return result == prComplete || result == prEmpty;
}

bool TPXPictureValidator::IsValidInput(std::string& text, bool suppressFill) {
    return Picture(text, AutoFill && !suppressFill) != prError;
}

void TPXPictureValidator::Error(TWindow* owner) {
    win32::MessageBox(owner ? owner->GetHandle() : 0,
                      "Input does not conform to picture:\n\"" + Pic + "\"", "Validator Error",
                      win32::MB_ICONEXCLAMATION | win32::MB_OK);
}

namespace {

class TQtValidator : public QValidator {
public:
    TQtValidator(TValidator& validator, int limit, bool digitsOnly, QObject* parent)
        : QValidator(parent), Validator(validator), Limit(limit), DigitsOnly(digitsOnly) {
        // The text before each change, whoever made the last one.
        if (auto* edit = qobject_cast<QLineEdit*>(parent)) {
            Shown = edit->text();
            connect(edit, &QLineEdit::textChanged, this,
                    [this](const QString& text) { Shown = text; });
        }
    }

    State validate(QString& input, int& pos) const override {
        if (DigitsOnly &&
            std::any_of(input.begin(), input.end(), [](QChar c) { return !c.isDigit(); }))
            return Invalid;
        // No fill while the user takes characters away, or the literal
        // just deleted would come straight back.
        bool deleting = input.size() < Shown.size();
        std::string text = input.toStdString();
        if (!Validator.IsValidInput(text, deleting))
            return Invalid;
        if (Limit > 0 && int(text.size()) >= Limit)
            return Invalid;
        QString filled = QString::fromStdString(text);
        if (filled != input) {
            input = filled;
            pos = int(filled.size());
        }
        return Validator.IsValid(text) ? Acceptable : Intermediate;
    }

private:
    TValidator& Validator;
    int Limit;
    bool DigitsOnly;
    QString Shown;
};

}  // namespace

QValidator* MakeQtValidator(TValidator& validator, int limit, bool digitsOnly, QObject* parent) {
    return new TQtValidator(validator, limit, digitsOnly, parent);
}

}  // namespace owl
