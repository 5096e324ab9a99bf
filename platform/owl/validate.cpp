#include "platform/owl/validate.h"

#include "platform/owl/window.h"
#include "platform/win32/msgbox.h"

#include <QLineEdit>
#include <QValidator>

#include <algorithm>
#include <cctype>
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

}  // namespace

// The picture as a nondeterministic automaton. Matching then keeps one
// entry per state and input position, so its work grows with the length of
// the text times the size of the picture, whatever the picture.
struct TPXPictureValidator::TAutomaton {
    struct TState {
        bool Leaf = false;  // consumes one character, then goes to Next
        bool Class = false;  // Ch is one of # ? & ! @, otherwise a literal
        char Ch = 0;
        int Next = -1;
        // Moves that consume nothing; Entry marks the way into brackets or
        // into another round of a repeat, which is not taken once the input
        // has run out (nothing typed there yet means it was left out).
        struct TMove {
            int To;
            bool Entry;
        };
        std::vector<TMove> Moves;
    };
    std::vector<TState> States;
    int Start = -1;
    int Accept = -1;
    bool TooLarge = false;

    static constexpr size_t MaxStates = size_t(1) << 20;

    int Add(TState state) {
        if (States.size() >= MaxStates) {
            TooLarge = true;
            return Accept;
        }
        States.push_back(std::move(state));
        return int(States.size() - 1);
    }

    // Builds the states that match node and then continue at next; returns
    // where they start.
    int Build(const TNode& node, int next) {
        if (TooLarge)
            return next;
        switch (node.Kind) {
            case TNode::Char:
            case TNode::Literal: {
                TState leaf;
                leaf.Leaf = true;
                leaf.Class = node.Kind == TNode::Char;
                leaf.Ch = node.Ch;
                leaf.Next = next;
                return Add(std::move(leaf));
            }
            case TNode::Seq:
                for (auto item = node.Items.rbegin(); item != node.Items.rend(); ++item)
                    next = Build(**item, next);
                return next;
            case TNode::Alt: {
                TState split;
                for (const auto& alt : node.Items)
                    split.Moves.push_back({Build(*alt, next), false});
                return Add(std::move(split));
            }
            case TNode::Optional: {
                TState split;
                split.Moves.push_back({next, false});
                split.Moves.push_back({Build(*node.Items[0], next), true});
                return Add(std::move(split));
            }
            case TNode::Repeat:
                if (node.Count >= 0) {
                    for (int i = 0; i < node.Count; ++i)
                        next = Build(*node.Items[0], next);
                    return next;
                } else {
                    int loop = Add(TState{});
                    if (TooLarge)
                        return next;
                    int body = Build(*node.Items[0], loop);
                    States[size_t(loop)].Moves = {{next, false}, {body, true}};
                    return loop;
                }
        }
        return next;
    }
};

namespace {

using TAutomaton = TPXPictureValidator::TAutomaton;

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

// Runs text through the automaton. Where several ways through give different
// texts (case conversion differs between them), the result is the least text
// in byte order; every text reaching a state at one position has the same
// length, so the least one so far is the only one worth keeping per state.
class TMatcher {
public:
    explicit TMatcher(const TAutomaton& automaton)
        : A(automaton), Seen(automaton.States.size(), 0) {}

    TPicResult Run(std::string& text) {
        Reset();
        for (char c : text)
            if (!Step(c))
                return prError;
        return Finish(text);
    }

    // The states reached after text, to try several next characters from.
    struct TPoint {
        std::vector<std::pair<int, int>> Active;  // state, text id; least text first
        size_t Trail;
    };
    bool Advance(const std::string& text) {
        Reset();
        for (char c : text)
            if (!Step(c))
                return false;
        return true;
    }
    TPoint Save() const { return {Active, Texts.size()}; }
    void Restore(const TPoint& point) {
        Active = point.Active;
        Texts.resize(point.Trail);
    }
    // Whether the text may go on with c, completed or not.
    bool Fits(char c) {
        if (!Step(c))
            return false;
        std::string unused;
        return Finish(unused) != prError;
    }

private:
    const TAutomaton& A;
    std::vector<std::pair<int, int>> Active;
    std::vector<std::pair<int, char>> Texts;  // text id: earlier text id, last character
    std::vector<unsigned> Seen;
    unsigned Round = 0;
    std::vector<int> Stack;

    void Reset() {
        Texts.clear();
        Active = {{A.Start, -1}};
    }

    // Every state reachable without consuming, each with the least text
    // that reaches it: sources are taken in order, the first to reach a
    // state keeps it.
    std::vector<std::pair<int, int>> Closure(bool entries) {
        if (++Round == 0) {
            std::fill(Seen.begin(), Seen.end(), 0);
            Round = 1;
        }
        std::vector<std::pair<int, int>> reached;
        for (const auto& [source, text] : Active) {
            if (Seen[size_t(source)] == Round)
                continue;
            Seen[size_t(source)] = Round;
            Stack.assign(1, source);
            while (!Stack.empty()) {
                int s = Stack.back();
                Stack.pop_back();
                reached.push_back({s, text});
                for (const auto& move : A.States[size_t(s)].Moves) {
                    if (move.Entry && !entries)
                        continue;
                    if (Seen[size_t(move.To)] != Round) {
                        Seen[size_t(move.To)] = Round;
                        Stack.push_back(move.To);
                    }
                }
            }
        }
        return reached;
    }

    bool Step(char c) {
        std::vector<std::pair<int, int>> reached = Closure(true);
        // Active is ordered least text first, so is reached by source; a
        // state's next text is (rank of its source's text, character).
        struct TCandidate {
            size_t Rank;
            char Out;
            int State;
            int Text;
        };
        std::vector<TCandidate> next;
        size_t rank = 0;
        int lastText = -2;
        for (const auto& [s, text] : reached) {
            if (text != lastText) {
                ++rank;
                lastText = text;
            }
            const auto& state = A.States[size_t(s)];
            if (!state.Leaf)
                continue;
            char out = 0;
            bool ok;
            if (state.Class) {
                ok = Accepts(state.Ch, c, out);
            } else {
                ok = std::tolower(static_cast<unsigned char>(c)) ==
                     std::tolower(static_cast<unsigned char>(state.Ch));
                out = state.Ch;
            }
            if (ok)
                next.push_back({rank, out, state.Next, text});
        }
        std::stable_sort(next.begin(), next.end(), [](const TCandidate& a, const TCandidate& b) {
            return std::tie(a.Rank, a.Out) < std::tie(b.Rank, b.Out);
        });
        Active.clear();
        if (++Round == 0) {
            std::fill(Seen.begin(), Seen.end(), 0);
            Round = 1;
        }
        const TCandidate* last = nullptr;
        for (const TCandidate& cand : next) {
            if (Seen[size_t(cand.State)] == Round)
                continue;  // reached already with a lesser text
            Seen[size_t(cand.State)] = Round;
            // Equal keys mean equal texts: share one id.
            if (!last || last->Rank != cand.Rank || last->Out != cand.Out) {
                Texts.push_back({cand.Text, cand.Out});
                last = &cand;
            }
            Active.push_back({cand.State, int(Texts.size() - 1)});
        }
        return !Active.empty();
    }

    // The input has run out: complete where the picture may end here, else
    // incomplete where it asks for more.
    TPicResult Finish(std::string& text) {
        std::vector<std::pair<int, int>> reached = Closure(false);
        int partial = -2;
        for (const auto& [s, id] : reached) {
            if (s == A.Accept) {
                text = Spell(id);
                return prComplete;
            }
            if (partial == -2 && A.States[size_t(s)].Leaf)
                partial = id;
        }
        if (partial == -2)
            return prError;
        text = Spell(partial);
        return prIncomplete;
    }

    std::string Spell(int id) const {
        std::string out;
        for (; id >= 0; id = Texts[size_t(id)].first)
            out.push_back(Texts[size_t(id)].second);
        std::reverse(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TPXPictureValidator::TPXPictureValidator(const std::string& picture, bool autoFill)
    : Pic(picture), AutoFill(autoFill) {
    TParser parser{Pic};
    Root = parser.Alternatives(0);
    if (parser.Failed)
        Root.reset();
    if (Root) {
        Automaton = std::make_unique<TAutomaton>();
        Automaton->Accept = Automaton->Add(TAutomaton::TState{});
        Automaton->Start = Automaton->Build(*Root, Automaton->Accept);
        // A picture that would take more than a million states is refused.
        if (Automaton->TooLarge) {
            Root.reset();
            Automaton.reset();
        }
    }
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
    TMatcher matcher(*Automaton);
    TPicResult result = matcher.Run(text);
    if (result != prIncomplete || !autoFill)
        return result;
    // Append literals while they are the only thing that may come next.
    for (size_t guard = 0; guard < Pic.size(); ++guard) {
        if (!matcher.Advance(text))
            break;
        const TMatcher::TPoint point = matcher.Save();
        char forced = 0;
        bool unique = true;
        for (int c = 32; c < 127 && unique; ++c) {
            matcher.Restore(point);
            if (!matcher.Fits(char(c)))
                continue;
            if (!forced)
                forced = char(c);
            else if (std::tolower(forced) != std::tolower(c))
                unique = false;
        }
        if (!forced || !unique || std::isalnum(static_cast<unsigned char>(forced)))
            break;
        text += forced;
        result = matcher.Run(text);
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
