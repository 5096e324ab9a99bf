/*
 * Holds the table of action type codes and the per-code factory slots that the action libraries
 * fill. RegisterActionKind stores a creator and a copier for a code. CreateJobAction builds an
 * action through its creator and then sets Type under the action's lock. CloneJobAction picks the
 * copier by the source's Type. Codes 0, 8, 29 and any code of 33 or more are refused in every
 * path.
 */
#include "engine/action_type.h"

#include "platform/owl/regkey.h"

#include <array>
#include <atomic>

// Row index equals the type code. The closing row at index 33, with category -1, ends table walks.
const TActionType ActionTypeTable[ActionTypeCount + 1] = {
    {"None", 0, 0, 0},
    {"Connect to Internet", 1, 0, 0},
    {"Disconnect from Internet", 1, 0, 0},
    {"Telnet Group", 2, 3, 1},
    {"Telnet Command", 3, 0, 1},
    {"Check Mailbox for Mail (POP3)", 2, 0, 1},
    {"Time Synchronization", 2, 0, 1},
    {"Send/Receive Email (POP3)", 2, 0, 7},
    {"", 0, 0, 0},
    {"Run Existing Job", 2, 0, 7},
    {"Run External Program", 2, 0, 7},
    {"Linkbot URL Analysis", 2, 0, 1},
    {"Download FTP Drop-Box", 2, 0, 1},
    {"Compress File", 2, 0, 7},
    {"Decompress File", 2, 0, 7},
    {"FTP Group", 2, 4, 1},
    {"FTP Rename File", 4, 0, 1},
    {"FTP Download File", 4, 0, 1},
    {"FTP Upload File", 4, 0, 1},
    {"FTP Delete File", 4, 0, 1},
    {"FTP Make Directory", 4, 0, 1},
    {"FTP Remove Directory", 4, 0, 1},
    {"Check CServe For Mail (Winsock)", 2, 0, 1},
    {"FTP Synchronize Directory", 4, 0, 1},
    {"Log File Entry", 2, 0, 7},
    {"Popup Message", 2, 0, 7},
    {"The Weather Channel Wallpaper", 2, 0, 1},
    {"Comic-Strip Wallpaper", 2, 0, 1},
    {"Set User Variable", 2, 0, 7},
    {"", 0, 0, 0},
    {"Close Quillan Program", 2, 0, 7},
    {"Close Program", 2, 0, 7},
    {"Anti-Virus Updater", 2, 0, 0},
    {"", -1, -1, 0},
};

namespace {

struct TKind {
    std::atomic<TActionCreator> Create{nullptr};
    std::atomic<TActionCopier> Copy{nullptr};
};

// The slots are atomic, so a registration and a lookup on different threads read a whole pointer.
std::array<TKind, ActionTypeCount> Kinds;

// Code 32 passes here, so it can be registered and created, even though the selection dialog does
// not offer it.
bool IsKindCode(short type) {
    return type > 0 && type < ActionTypeCount && type != 8 && type != 29;
}

}  // namespace

std::string ActionTypeName(short type) {
    if (type < 0 || type >= ActionTypeCount) {
        return std::string();
    }
    // Codes 8 and 29 are inside the range and give the table's empty name.
    return ActionTypeTable[type].Name;
}

void RegisterActionKind(short type, TActionCreator create, TActionCopier copy) {
    if (!IsKindCode(type)) {
        return;
    }
    Kinds[type].Create.store(create);
    Kinds[type].Copy.store(copy);
}

std::unique_ptr<TJobAction> CreateJobAction(short type, owl::TRegKey& root,
                                            const std::string& parentKeyPath, short id) {
    if (!IsKindCode(type)) {
        return nullptr;
    }
    TActionCreator create = Kinds[type].Create.load();
    if (create == nullptr) {
        return nullptr;
    }
    std::unique_ptr<TJobAction> action = create(root, parentKeyPath, id);
    if (action) {
        // Type is set after the creator returns, so no creator has to set it; a null result is
        // passed through unchanged.
        std::lock_guard guard(action->Lock);
        action->Type = type;
    }
    return action;
}

std::unique_ptr<TJobAction> CreateJobAction(short type, const std::string& parentKeyPath,
                                            short id) {
    return CreateJobAction(type, owl::TRegKey::GetClassesRoot(), parentKeyPath, id);
}

std::unique_ptr<TJobAction> CloneJobAction(const TJobAction& source) {
    const short type = source.GetType();
    if (!IsKindCode(type)) {
        return nullptr;
    }
    // The copier is chosen by the source's Type and returns null when the source's class does not
    // match.
    TActionCopier copy = Kinds[type].Copy.load();
    if (copy == nullptr) {
        return nullptr;
    }
    return copy(source);
}
