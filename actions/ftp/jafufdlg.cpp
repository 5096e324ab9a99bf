#include "actions/ftp/jafufdlg.h"

#include "engine/actionkey.h"
#include "engine/actiontype.h"

TJobAction_FTPUploadFile::TJobAction_FTPUploadFile(short id) : TJobAction(id) {}

TJobAction_FTPUploadFile::TJobAction_FTPUploadFile(const TJobAction_FTPUploadFile& source)
    : TJobAction(source) {
    std::lock_guard<std::recursive_mutex> guard(source.Lock);
    FromFilename = source.FromFilename;
    ToFilename = source.ToFilename;
    RemoveFails = source.RemoveFails;
}

void TJobAction_FTPUploadFile::SaveToRegistry(const std::string& parentKeyPath) {
    TJobAction::SaveToRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::Create);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.WriteString("FromFilename", FromFilename);
    key.WriteString("ToFilename", ToFilename);
    key.WriteNumber("RemoveFails", static_cast<signed char>(RemoveFails));
}

void TJobAction_FTPUploadFile::LoadFromRegistry(const std::string& parentKeyPath) {
    TJobAction::LoadFromRegistry(parentKeyPath);
    const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
    std::lock_guard<std::recursive_mutex> guard(Lock);
    key.ReadString("FromFilename", FromFilename);
    key.ReadString("ToFilename", ToFilename);
    key.ReadByte("RemoveFails", RemoveFails);
}

void TJobAction_FTPUploadFile::DeleteFromRegistry(const std::string& parentKeyPath) {
    {
        const TActionKey key(KeyPath(parentKeyPath), TActionKey::OpenOnly);
        for (const char* name : {"FromFilename", "ToFilename", "RemoveFails"}) {
            key.Delete(name);
        }
    }
    TJobAction::DeleteFromRegistry(parentKeyPath);
}

std::string TJobAction_FTPUploadFile::GetDescription() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ActionTypeName(Type) + " [" + FromFilename + "-->" + ToFilename + "]";
}

std::string TJobAction_FTPUploadFile::GetFromFilename() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return FromFilename;
}

std::string TJobAction_FTPUploadFile::GetToFilename() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return ToFilename;
}
