#pragma once

#include "engine/action.h"

#include <memory>
#include <string>
#include <typeinfo>

namespace owl {
class TRegKey;
}

// One row of ActionTypeTable.
struct TActionType {
    const char* Name;     // display name; empty for reserved codes and the closing row
    short Category;       // 1 connection slots, 2 job, 3 Telnet Group, 4 FTP Group, 0 nowhere
    short ChildCategory;  // the category a group accepts as children; 0 for the others
    short RunMask;        // ANDed with the connection mask: 1 network, 2 CompuServe, 4 none
};

inline constexpr short ActionTypeCount = 33;  // codes 0 to 32

// Indexed by type code 0 to 32, then a closing row with category -1 that ends
// every walk.
extern const TActionType ActionTypeTable[ActionTypeCount + 1];

// The display name of a type code; empty outside the table.
std::string ActionTypeName(short type);

// How the action libraries teach the factory their kinds. A creator builds a
// new action with its kind's defaults (`root` and the parent key path serve
// kinds whose values are bound to the registry); a copier returns null when
// `source` is not of its kind's class.
using TActionCreator = std::unique_ptr<TJobAction> (*)(owl::TRegKey& root,
                                                       const std::string& parentKeyPath, short id);
using TActionCopier = std::unique_ptr<TJobAction> (*)(const TJobAction& source);

// Registers a kind for a type code from 1 to 32 (not 8 or 29). Call at
// start-up, before any action is created: the program and the tests call
// RegisterFtpActionKinds, RegisterNetActionKinds and RegisterLocalActionKinds.
void RegisterActionKind(short type, TActionCreator create, TActionCopier copy);

// A new action of the kind with its defaults and Type set, owned by the
// caller; null for 0, 8, 29, codes outside 1 to 32 and unregistered kinds.
std::unique_ptr<TJobAction> CreateJobAction(short type, owl::TRegKey& root,
                                            const std::string& parentKeyPath, short id);
// With the program's root key object (HKEY_CLASSES_ROOT).
std::unique_ptr<TJobAction> CreateJobAction(short type, const std::string& parentKeyPath, short id);

// A copy of an action of any kind with the same Id, or null when its Type has
// no kind or its class does not match its Type.
std::unique_ptr<TJobAction> CloneJobAction(const TJobAction& source);

// The usual creator and copier of a kind whose constructor takes the id and
// whose copy constructor makes the copy. The copier accepts only a source of
// exactly that class.
template <class Kind>
std::unique_ptr<TJobAction> CreateActionOfKind(owl::TRegKey&, const std::string&, short id) {
    return std::make_unique<Kind>(id);
}

template <class Kind>
std::unique_ptr<TJobAction> CopyActionOfKind(const TJobAction& source) {
    if (typeid(source) != typeid(Kind)) {
        return nullptr;
    }
    return std::make_unique<Kind>(static_cast<const Kind&>(source));
}

template <class Kind>
void RegisterActionKind(short type) {
    RegisterActionKind(type, &CreateActionOfKind<Kind>, &CopyActionOfKind<Kind>);
}
